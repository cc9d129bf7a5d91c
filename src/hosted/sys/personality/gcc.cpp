// The personality routine named by every frame description of compiled code:
// it maps the frame's instruction pointer to a landing pad through the
// frame's exception table and tells the two-phase unwinder what to do.
#include <unwind.h>

#include <orva/config.hpp>
#include <orva/sys/personality.hpp>

#include "hosted/sys/personality/dwarf/eh.hpp"

namespace {

using orva::usize;
using namespace orva::sys::personality::dwarf::eh;

usize text_start(void* ctx) { return _Unwind_GetTextRelBase(static_cast<_Unwind_Context*>(ctx)); }
usize data_start(void* ctx) { return _Unwind_GetDataRelBase(static_cast<_Unwind_Context*>(ctx)); }

// The registers the landing pad receives the exception object and the
// selector in (rax and rdx).
constexpr int UNWIND_DATA_REG_0 = 0;
constexpr int UNWIND_DATA_REG_1 = 1;

}  // namespace

extern "C" _Unwind_Reason_Code zelk_eh_personality(int version, _Unwind_Action actions,
                                                   _Unwind_Exception_Class,
                                                   _Unwind_Exception* exception,
                                                   _Unwind_Context* context) {
  if (version != 1) return _URC_FATAL_PHASE1_ERROR;

  const orva::u8* lsda = static_cast<const orva::u8*>(_Unwind_GetLanguageSpecificData(context));
  int ip_before_instruction = 0;
  usize ip = _Unwind_GetIPInfo(context, &ip_before_instruction);
  // The return address follows the call; step back into it.
  if (!ip_before_instruction) ip -= 1;
  EHContext eh_context{ip, _Unwind_GetRegionStart(context), &text_start, &data_start, context};

  EHAction action;
  if (!find_eh_action(lsda, eh_context, &action)) return _URC_FATAL_PHASE1_ERROR;

  if (actions & _UA_SEARCH_PHASE) {
    switch (action.kind) {
      case ActionKind::None:
      case ActionKind::Cleanup:
        return _URC_CONTINUE_UNWIND;
      case ActionKind::Catch:
      case ActionKind::Filter:
        return _URC_HANDLER_FOUND;
      case ActionKind::Terminate:
        return _URC_FATAL_PHASE1_ERROR;
    }
    return _URC_FATAL_PHASE1_ERROR;
  }

  switch (action.kind) {
    case ActionKind::None:
      return _URC_CONTINUE_UNWIND;
    // A forced unwind (thread exit, cancellation) is not stopped by a region
    // that forbids unwinding; it only runs the cleanups on its way.
    case ActionKind::Filter:
      if (actions & _UA_FORCE_UNWIND) return _URC_CONTINUE_UNWIND;
      break;
    case ActionKind::Terminate:
      return _URC_FATAL_PHASE2_ERROR;
    case ActionKind::Cleanup:
    case ActionKind::Catch:
      break;
  }
  _Unwind_SetGR(context, UNWIND_DATA_REG_0, reinterpret_cast<_Unwind_Word>(exception));
  _Unwind_SetGR(context, UNWIND_DATA_REG_1, 0);
  _Unwind_SetIP(context, action.landing_pad);
  return _URC_INSTALL_CONTEXT;
}
