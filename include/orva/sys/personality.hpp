// The personality routine that every frame description of compiled code
// names; the system unwinder calls it for each such frame.
#pragma once

#include <unwind.h>

#include <orva/config.hpp>

extern "C" ORVA_EXPORT _Unwind_Reason_Code
zelk_eh_personality(int version, _Unwind_Action actions, _Unwind_Exception_Class exception_class,
                    _Unwind_Exception* exception, _Unwind_Context* context);
