/* The library's own catch points: frames whose personality is
 * zelk_eh_personality, with a hand-made exception table, since C++ code
 * compiled with the C++ personality cannot express them.
 *
 *   int  __orva_try_call(void (*f)(void*), void* data, void** exception)
 *        calls f(data); returns 0 when it returns, 1 when it unwinds, with
 *        the exception object stored in *exception (a catch region).
 *   void __orva_call_nounwind(void (*f)(void*), void* data)
 *        calls f(data) in a region that must not be unwound through: a panic
 *        lands in a pad that calls __orva_nounwind_violation (a filter
 *        region); forced unwinds pass through.
 */
        .text

        .globl  __orva_try_call
        .hidden __orva_try_call
        .type   __orva_try_call, @function
        .p2align 4
__orva_try_call:
        .cfi_startproc
        .cfi_personality 0x9b, .Lzelk_personality_ref
        .cfi_lsda 0x1b, .Ltry_lsda
        pushq   %rbx
        .cfi_def_cfa_offset 16
        .cfi_offset %rbx, -16
        movq    %rdx, %rbx
        movq    %rdi, %rax
        movq    %rsi, %rdi
.Ltry_call_begin:
        call    *%rax
.Ltry_call_end:
        xorl    %eax, %eax
        .cfi_remember_state
        popq    %rbx
        .cfi_def_cfa_offset 8
        ret
        .cfi_restore_state
.Ltry_landing_pad:
        /* rax holds the exception object. */
        movq    %rax, (%rbx)
        movl    $1, %eax
        popq    %rbx
        .cfi_def_cfa_offset 8
        ret
        .cfi_endproc
        .size   __orva_try_call, .-__orva_try_call

        .globl  __orva_call_nounwind
        .hidden __orva_call_nounwind
        .type   __orva_call_nounwind, @function
        .p2align 4
__orva_call_nounwind:
        .cfi_startproc
        .cfi_personality 0x9b, .Lzelk_personality_ref
        .cfi_lsda 0x1b, .Lnounwind_lsda
        subq    $8, %rsp
        .cfi_def_cfa_offset 16
        movq    %rdi, %rax
        movq    %rsi, %rdi
.Lnounwind_call_begin:
        call    *%rax
.Lnounwind_call_end:
        addq    $8, %rsp
        .cfi_remember_state
        .cfi_def_cfa_offset 8
        ret
        .cfi_restore_state
.Lnounwind_landing_pad:
        call    __orva_nounwind_violation
        ud2
        .cfi_endproc
        .size   __orva_call_nounwind, .-__orva_call_nounwind

        /* Exception tables: landing-pad base omitted (function start), no
         * type table, ULEB128 call sites. Action entry 1 points at the first
         * action record; its type index 1 means catch, -1 means filter. */
        .section .gcc_except_table,"a",@progbits
        .p2align 2
.Ltry_lsda:
        .byte   0xff
        .byte   0xff
        .byte   0x01
        .uleb128 .Ltry_cs_end - .Ltry_cs_begin
.Ltry_cs_begin:
        .uleb128 .Ltry_call_begin - __orva_try_call
        .uleb128 .Ltry_call_end - .Ltry_call_begin
        .uleb128 .Ltry_landing_pad - __orva_try_call
        .uleb128 1
.Ltry_cs_end:
        .sleb128 1
        .sleb128 0

.Lnounwind_lsda:
        .byte   0xff
        .byte   0xff
        .byte   0x01
        .uleb128 .Lnounwind_cs_end - .Lnounwind_cs_begin
.Lnounwind_cs_begin:
        .uleb128 .Lnounwind_call_begin - __orva_call_nounwind
        .uleb128 .Lnounwind_call_end - .Lnounwind_call_begin
        .uleb128 .Lnounwind_landing_pad - __orva_call_nounwind
        .uleb128 1
.Lnounwind_cs_end:
        .sleb128 -1
        .sleb128 0

        /* The personality is reached through a pointer in writable data so
         * that the exported (interposable) symbol needs no text relocation. */
        .section .data.rel.ro.local,"aw",@progbits
        .p2align 3
.Lzelk_personality_ref:
        .quad   zelk_eh_personality

        .section .note.GNU-stack,"",@progbits
