// The DWARF numbers this reader acts on (tags, attributes, forms, range-list
// and line-program opcodes, package section kinds).
#pragma once

#include <orva/config.hpp>

namespace orva::backtrace::symbolize::dwarf {

// Unit types (version 5 headers).
inline constexpr u8 DW_UT_COMPILE = 0x01;
inline constexpr u8 DW_UT_TYPE = 0x02;
inline constexpr u8 DW_UT_PARTIAL = 0x03;
// find_frames tests for this type: lines still come from the skeleton, but functions are taken
// from its split unit when that can be found.
inline constexpr u8 DW_UT_SKELETON = 0x04;
inline constexpr u8 DW_UT_SPLIT_COMPILE = 0x05;
inline constexpr u8 DW_UT_SPLIT_TYPE = 0x06;

// Tags.
inline constexpr u32 DW_TAG_COMPILE_UNIT = 0x11;
inline constexpr u32 DW_TAG_PARTIAL_UNIT = 0x3c;
inline constexpr u32 DW_TAG_SKELETON_UNIT = 0x4a;
inline constexpr u32 DW_TAG_TYPE_UNIT = 0x41;
// Gets a function record only when its attributes yield at least one code range, so plain
// declarations leave none.
inline constexpr u32 DW_TAG_SUBPROGRAM = 0x2e;
// Recorded only while a function with code is open around it.
inline constexpr u32 DW_TAG_INLINED_SUBROUTINE = 0x1d;
inline constexpr u32 DW_TAG_ENTRY_POINT = 0x03;

// Attributes.
inline constexpr u32 DW_AT_SIBLING = 0x01;
inline constexpr u32 DW_AT_NAME = 0x03;
inline constexpr u32 DW_AT_STMT_LIST = 0x10;
inline constexpr u32 DW_AT_LOW_PC = 0x11;
// Either an address or a length counted from DW_AT_LOW_PC, which is told by the class of the value
// and not by the attribute.
inline constexpr u32 DW_AT_HIGH_PC = 0x12;
inline constexpr u32 DW_AT_COMP_DIR = 0x1b;
// When a DIE has both this and DW_AT_SPECIFICATION, die_name follows this one.
inline constexpr u32 DW_AT_ABSTRACT_ORIGIN = 0x31;
inline constexpr u32 DW_AT_SPECIFICATION = 0x47;
inline constexpr u32 DW_AT_RANGES = 0x55;
inline constexpr u32 DW_AT_CALL_COLUMN = 0x57;
// An index into a line table's files, not a path. find_frames looks it up in the split unit's
// table, or in the skeleton's when the split unit has none.
inline constexpr u32 DW_AT_CALL_FILE = 0x58;
inline constexpr u32 DW_AT_CALL_LINE = 0x59;
// Finding this ends the search in die_name, while a DW_AT_NAME is only kept as a fallback.
inline constexpr u32 DW_AT_LINKAGE_NAME = 0x6e;
// Index 0 is the slot at this base itself, so no header size may be added when looking up an
// indexed string.
inline constexpr u32 DW_AT_STR_OFFSETS_BASE = 0x72;
inline constexpr u32 DW_AT_ADDR_BASE = 0x73;
inline constexpr u32 DW_AT_RNGLISTS_BASE = 0x74;
inline constexpr u32 DW_AT_DWO_NAME = 0x76;
inline constexpr u32 DW_AT_LOCLISTS_BASE = 0x8c;
// The vendor number producers used before DW_AT_LINKAGE_NAME was standardised; die_name treats
// both alike.
inline constexpr u32 DW_AT_MIPS_LINKAGE_NAME = 0x2007;
inline constexpr u32 DW_AT_GNU_DWO_NAME = 0x2130;
inline constexpr u32 DW_AT_GNU_DWO_ID = 0x2131;
inline constexpr u32 DW_AT_GNU_RANGES_BASE = 0x2132;
inline constexpr u32 DW_AT_GNU_ADDR_BASE = 0x2133;

// Forms.
inline constexpr u32 DW_FORM_ADDR = 0x01;
inline constexpr u32 DW_FORM_BLOCK2 = 0x03;
inline constexpr u32 DW_FORM_BLOCK4 = 0x04;
inline constexpr u32 DW_FORM_DATA2 = 0x05;
inline constexpr u32 DW_FORM_DATA4 = 0x06;
inline constexpr u32 DW_FORM_DATA8 = 0x07;
inline constexpr u32 DW_FORM_STRING = 0x08;
inline constexpr u32 DW_FORM_BLOCK = 0x09;
inline constexpr u32 DW_FORM_BLOCK1 = 0x0a;
inline constexpr u32 DW_FORM_DATA1 = 0x0b;
inline constexpr u32 DW_FORM_FLAG = 0x0c;
inline constexpr u32 DW_FORM_SDATA = 0x0d;
inline constexpr u32 DW_FORM_STRP = 0x0e;
inline constexpr u32 DW_FORM_UDATA = 0x0f;
inline constexpr u32 DW_FORM_REF_ADDR = 0x10;
inline constexpr u32 DW_FORM_REF1 = 0x11;
inline constexpr u32 DW_FORM_REF2 = 0x12;
inline constexpr u32 DW_FORM_REF4 = 0x13;
inline constexpr u32 DW_FORM_REF8 = 0x14;
inline constexpr u32 DW_FORM_REF_UDATA = 0x15;
inline constexpr u32 DW_FORM_INDIRECT = 0x16;
inline constexpr u32 DW_FORM_SEC_OFFSET = 0x17;
inline constexpr u32 DW_FORM_EXPRLOC = 0x18;
inline constexpr u32 DW_FORM_FLAG_PRESENT = 0x19;
inline constexpr u32 DW_FORM_STRX = 0x1a;
inline constexpr u32 DW_FORM_ADDRX = 0x1b;
inline constexpr u32 DW_FORM_REF_SUP4 = 0x1c;
inline constexpr u32 DW_FORM_STRP_SUP = 0x1d;
inline constexpr u32 DW_FORM_DATA16 = 0x1e;
inline constexpr u32 DW_FORM_LINE_STRP = 0x1f;
inline constexpr u32 DW_FORM_REF_SIG8 = 0x20;
// The constant sits in the abbreviation, so the form takes no bytes in a DIE and read_value needs
// it passed in.
inline constexpr u32 DW_FORM_IMPLICIT_CONST = 0x21;
inline constexpr u32 DW_FORM_LOCLISTX = 0x22;
inline constexpr u32 DW_FORM_RNGLISTX = 0x23;
inline constexpr u32 DW_FORM_REF_SUP8 = 0x24;
inline constexpr u32 DW_FORM_STRX1 = 0x25;
inline constexpr u32 DW_FORM_STRX2 = 0x26;
inline constexpr u32 DW_FORM_STRX3 = 0x27;
inline constexpr u32 DW_FORM_STRX4 = 0x28;
inline constexpr u32 DW_FORM_ADDRX1 = 0x29;
inline constexpr u32 DW_FORM_ADDRX2 = 0x2a;
inline constexpr u32 DW_FORM_ADDRX3 = 0x2b;
inline constexpr u32 DW_FORM_ADDRX4 = 0x2c;
// This and DW_FORM_GNU_STR_INDEX are pre-standard spellings of DW_FORM_ADDRX and DW_FORM_STRX, and
// decode to the same classes.
inline constexpr u32 DW_FORM_GNU_ADDR_INDEX = 0x1f01;
inline constexpr u32 DW_FORM_GNU_STR_INDEX = 0x1f02;
// Refers to the supplementary file like DW_FORM_REF_SUP4 and DW_FORM_REF_SUP8, but its width
// follows the unit's offset size instead of being fixed by the form.
inline constexpr u32 DW_FORM_GNU_REF_ALT = 0x1f20;
inline constexpr u32 DW_FORM_GNU_STRP_ALT = 0x1f21;

// Range-list entries (.debug_rnglists).
inline constexpr u8 DW_RLE_END_OF_LIST = 0x00;
inline constexpr u8 DW_RLE_BASE_ADDRESSX = 0x01;
inline constexpr u8 DW_RLE_STARTX_ENDX = 0x02;
inline constexpr u8 DW_RLE_STARTX_LENGTH = 0x03;
// Both numbers are relative to the current base address, so an earlier base entry affects how this
// one is read.
inline constexpr u8 DW_RLE_OFFSET_PAIR = 0x04;
inline constexpr u8 DW_RLE_BASE_ADDRESS = 0x05;
inline constexpr u8 DW_RLE_START_END = 0x06;
inline constexpr u8 DW_RLE_START_LENGTH = 0x07;

// Line programs: standard opcodes.
inline constexpr u8 DW_LNS_COPY = 0x01;
inline constexpr u8 DW_LNS_ADVANCE_PC = 0x02;
inline constexpr u8 DW_LNS_ADVANCE_LINE = 0x03;
inline constexpr u8 DW_LNS_SET_FILE = 0x04;
inline constexpr u8 DW_LNS_SET_COLUMN = 0x05;
inline constexpr u8 DW_LNS_NEGATE_STMT = 0x06;
inline constexpr u8 DW_LNS_SET_BASIC_BLOCK = 0x07;
inline constexpr u8 DW_LNS_CONST_ADD_PC = 0x08;
// Its operand is a plain two-byte number, unlike the LEB128 operand of DW_LNS_ADVANCE_PC, so the
// two cannot share a decoding path.
inline constexpr u8 DW_LNS_FIXED_ADVANCE_PC = 0x09;
inline constexpr u8 DW_LNS_SET_PROLOGUE_END = 0x0a;
inline constexpr u8 DW_LNS_SET_EPILOGUE_BEGIN = 0x0b;
inline constexpr u8 DW_LNS_SET_ISA = 0x0c;
// Extended opcodes.
inline constexpr u8 DW_LNE_END_SEQUENCE = 0x01;
// Extended opcodes reuse the standard opcodes' numbers: 0x02 is also DW_LNS_ADVANCE_PC. They are
// told apart by the zero byte and length that introduce an extended opcode, so the two sets need
// separate switches.
inline constexpr u8 DW_LNE_SET_ADDRESS = 0x02;
inline constexpr u8 DW_LNE_DEFINE_FILE = 0x03;
inline constexpr u8 DW_LNE_SET_DISCRIMINATOR = 0x04;
// Entry-format content types (version 5 headers).
inline constexpr u32 DW_LNCT_PATH = 0x1;
inline constexpr u32 DW_LNCT_DIRECTORY_INDEX = 0x2;

// Package index section kinds: version 5 numbering, and the GNU version 2
// numbering used by pre-standard split DWARF.
inline constexpr u32 DW_SECT_INFO = 1;
// Meaningful only in a version 2 index.
inline constexpr u32 DW_SECT_V2_TYPES = 2;
inline constexpr u32 DW_SECT_ABBREV = 3;
inline constexpr u32 DW_SECT_LINE = 4;
// The same number names a different section in each index version, here and for 8, so the version
// must be known before a column is assigned.
inline constexpr u32 DW_SECT_LOCLISTS = 5;  // DW_SECT_LOC in version 2
inline constexpr u32 DW_SECT_STR_OFFSETS = 6;
inline constexpr u32 DW_SECT_RNGLISTS = 8;  // DW_SECT_MACRO in version 2

}  // namespace orva::backtrace::symbolize::dwarf
