// The library's one include: windows, the paint manager and every control.
#pragma once
#include "dui/Container.h"
#include "dui/Control.h"
#include "dui/DialogBuilder.h"
#include "dui/DuiDefs.h"
#include "dui/DuiLog.h"
#include "dui/DuiString.h"
#include "dui/Label.h"
#include "dui/List.h"
#include "dui/PaintManager.h"
#include "dui/Progress.h"
#include "dui/Window.h"
