// Everything of the Windows stand-in that the engine calls.
#pragma once

#include "Win32/Base.h"
#include "Win32/DebugOut.h"
#include "Win32/MsgBox.h"
#include "Win32/Process.h"
#include "Win32/SysTime.h"
#include "Win32/VMem.h"
#include "Win32/Files.h"
#include "Win32/FileOps.h"
#include "Win32/Clipboard.h"
#include "Win32/Window.h"
#include "Win32/Messages.h"
#include "Win32/Input.h"
