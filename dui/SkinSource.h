// Where skin files come from: the zip archive in the executable's resources
// (or one handed over in memory), else the resource folder on disk. Decoded
// images are kept here too, so each is read from the archive once.
#pragma once
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace dui {

bool ReadSkinFile(const std::wstring& name, std::string& out);
// Null (logged once per name) when the image is missing or not a PNG.
cairo_surface_t* GetSkinImage(const std::wstring& name);
// Forgets the archive and the images; called when the source changes.
void ResetSkinSource();

}  // namespace dui
