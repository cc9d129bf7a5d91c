// Reading the language-specific data area (LSDA) of a frame: which landing
// pad, if any, the instruction pointer maps to and what kind it is.
#pragma once

#include <orva/config.hpp>

namespace orva::sys::personality::dwarf::eh {

// Where the reader gets the bases that some pointer encodings are relative to.
struct EHContext {
  usize ip;          // inside the call instruction
  usize func_start;  // start of the function (region)
  usize (*get_text_start)(void* ctx);
  usize (*get_data_start)(void* ctx);
  void* ctx;
  // One past the table's last byte when its extent is known, else null. The
  // unwinder never says how long a table is, so the personality passes null
  // and trusts the compiler's table; a bounded read refuses to step past the
  // end and never follows an indirect pointer, whose target lies outside.
  const u8* lsda_end = nullptr;
};

enum class ActionKind : u8 { None, Cleanup, Catch, Filter, Terminate };

struct EHAction {
  ActionKind kind;
  usize landing_pad;  // for Cleanup, Catch and Filter
};

// False when the table is malformed.
bool find_eh_action(const u8* lsda, const EHContext& context, EHAction* out);

}  // namespace orva::sys::personality::dwarf::eh
