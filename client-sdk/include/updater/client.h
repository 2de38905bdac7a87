/* The updater's client library: what a desktop application needs to hand one
 * update to the updater and hear how it ended, from C or C++.
 *
 *  - updater_start() starts the updater detached with a command line built from
 *    a plain struct, every value written so that the updater reads it back
 *    exactly;
 *  - updater_client_pipe_open() serves the client pipe on which the updater
 *    reports the outcome ("msg1:1", "msg1:0"), one callback per message;
 *  - updater_send_relaunch_parameter() hands a running updater the parameter
 *    text it starts the client with after the install;
 *  - updater_set_language() chooses the language of the updater's window.
 *
 * Texts are byte strings ending in a zero byte, in the user's locale encoding
 * (UTF-8 on current systems); bytes that are not valid there are carried
 * unchanged. Every function returns UPDATER_OK (0) or a negative
 * UPDATER_E_... code; none keeps a pointer to what it was given. */
#ifndef UPDATER_CLIENT_H
#define UPDATER_CLIENT_H

#include <stddef.h>

/* The build of the library itself may name its own export attribute (a DLL's
 * on Windows). */
#ifndef UPDATER_CLIENT_API
#if defined(UPDATER_CLIENT_BUILD)
#define UPDATER_CLIENT_API __attribute__((visibility("default")))
#else
#define UPDATER_CLIENT_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    UPDATER_OK = 0,
    UPDATER_E_INVALID = -1,    /* a null or empty argument where one is needed */
    UPDATER_E_UNQUOTABLE = -2, /* a value the updater's command line cannot carry */
    UPDATER_E_TOO_SMALL = -3,  /* the buffer is too small: see the needed size */
    UPDATER_E_PIPE_BUSY = -4,  /* a live process of this user serves that pipe */
    UPDATER_E_NO_PIPE = -5,    /* no updater served its control pipe in time */
    UPDATER_E_SYSTEM = -6,     /* the runtime or settings folder, or a start, failed */
    UPDATER_E_TIMEOUT = -7     /* the updater is still running */
};

/* A short English text for a result code. */
UPDATER_CLIENT_API const char* updater_strerror(int code);

/* The library's version, "MAJOR.MINOR.PATCH". */
UPDATER_CLIENT_API const char* updater_client_version(void);

/* ---- the updater's command line --------------------------------------------
 * One update. A null or empty text leaves its key out, and the updater then
 * takes its default (see the integration guide). Initialise with
 * updater_command_init() so that fields added later get their defaults. */
typedef struct updater_command {
    size_t size;                 /* sizeof(updater_command), set by updater_command_init */
    const char* url;             /* the package URL, http:// or https:// */
    const char* md5;             /* the package's MD5, 32 hexadecimal digits */
    const char* page_call_param; /* the parameter text the client is started with again */
    int forced_update;           /* 1: install the package; 0: download and verify only */
    const char* client_exe;      /* the client executable started after the update */
    const char* extract_path;    /* the folder the package is extracted into */
    const char* current_version; /* the version the client has; no comma */
    const char* new_version;     /* the version the package holds */
    const char* release_notes;   /* lines separated by '\n' */
    int prompt_no_update;        /* carried to the updater and logged; default 0 */
    int prompt_before_update;    /* carried to the updater and logged; default 1 */
    const char* signature;       /* the package's signature, when the product asks for one */
} updater_command;

/* Sets every field to its default: texts null, forced_update 0,
 * prompt_no_update 0, prompt_before_update 1. */
UPDATER_CLIENT_API void updater_command_init(updater_command* command);

/* Whether every value can be carried exactly. On UPDATER_E_UNQUOTABLE or
 * UPDATER_E_INVALID, *bad_key (when not null) names the key at fault, such as
 * "ReleaseNotes". The command line has no escape: a value cannot hold a double
 * quote together with a blank, nor begin with a double quote; the current
 * version cannot hold a comma, nor be empty while a new version is given. */
UPDATER_CLIENT_API int updater_command_check(const updater_command* command, const char** bad_key);

/* The command-line text the updater parses (without the program name), with a
 * terminating zero, into buffer. *length (when not null) receives the text's
 * length without the terminator, also on UPDATER_E_TOO_SMALL, so a first call
 * with a null buffer and size 0 asks for the size. */
UPDATER_CLIENT_API int updater_command_line(const updater_command* command, char* buffer,
                                            size_t size, size_t* length);

/* Starts the updater executable at updater_path with the command, detached: in
 * a session of its own, in the current folder, with this process's environment
 * and standard streams and no other descriptor. *pid (when not null) receives
 * its process id for updater_wait(). */
UPDATER_CLIENT_API int updater_start(const char* updater_path, const updater_command* command,
                                     long* pid);

/* Waits up to timeout_ms (negative: without limit) for an updater started by
 * updater_start() to end, and collects it. *exit_code: 0 when it ran (whatever
 * the update's outcome, also when both versions are equal and it had nothing
 * to do), 255 when it did not run (another updater was running, or the command
 * line was empty), 128 + N when signal N ended it (on Windows, which has no
 * signals, the low byte of the exit code a program was ended with).
 * UPDATER_E_TIMEOUT while it still runs. A started updater that is never
 * waited for stays listed as ended until this process ends; in a process that
 * ignores SIGCHLD the system collects it, and this answers UPDATER_E_INVALID. */
UPDATER_CLIENT_API int updater_wait(long pid, int timeout_ms, int* exit_code);

/* ---- the client pipe ("LU_" + LaunchName) ----------------------------------- */
#define UPDATER_MSG_INSTALLED "msg1:1"   /* the package was installed */
#define UPDATER_MSG_NOT_UPDATED "msg1:0" /* the update was not carried out */

/* Called on the library's own thread, once per message, with its bytes (not
 * zero-terminated). */
typedef void (*updater_message_callback)(void* context, const char* message, size_t length);

typedef struct updater_client_pipe updater_client_pipe;

/* Serves the client pipe of the product whose LaunchName is launch_name (as
 * written in ProductConfig.xml) until updater_client_pipe_close(). Only
 * processes of this user can connect. UPDATER_E_PIPE_BUSY when another live
 * process already serves it (a client started again after the update finds
 * its first instance still serving). */
UPDATER_CLIENT_API int updater_client_pipe_open(const char* launch_name,
                                                updater_message_callback callback, void* context,
                                                updater_client_pipe** pipe);

/* Stops serving and waits until no callback runs any more; then frees the pipe.
 * Called from the callback, it returns at once and the pipe is freed when the
 * callback returns; no further message is delivered. A null pipe is ignored. */
UPDATER_CLIENT_API void updater_client_pipe_close(updater_client_pipe* pipe);

/* ---- the control pipe ("CU_" + CacheName) ----------------------------------- */

/* The longest parameter text the updater reads in one message. */
#define UPDATER_MAX_RELAUNCH_PARAMETER 10240

/* Hands the running updater of the product whose CacheName is cache_name a new
 * parameter text for starting the client after the install, retrying up to
 * timeout_ms while no updater serves its control pipe. The text must not be
 * empty, hold a zero byte or be longer than UPDATER_MAX_RELAUNCH_PARAMETER;
 * only the updater's own user is written to. */
UPDATER_CLIENT_API int updater_send_relaunch_parameter(const char* cache_name,
                                                       const char* parameter, int timeout_ms);

/* ---- the interface language ---------------------------------------------- */
typedef enum updater_language {
    UPDATER_LANGUAGE_ZH_CN = 0, /* Simplified Chinese, also the default */
    UPDATER_LANGUAGE_EN_US = 1,
    UPDATER_LANGUAGE_ZH_HK = 2,
    UPDATER_LANGUAGE_JA = 3,
    UPDATER_LANGUAGE_VI = 4,
    UPDATER_LANGUAGE_ID = 5
} updater_language;

/* Stores the language the updater of the product whose ProgName is prog_name
 * shows its windows in, for the current user; read at the updater's next
 * start. */
UPDATER_CLIENT_API int updater_set_language(const char* prog_name, updater_language language);

#ifdef __cplusplus
}
#endif

#endif /* UPDATER_CLIENT_H */
