#include "dui/DuiString.h"
