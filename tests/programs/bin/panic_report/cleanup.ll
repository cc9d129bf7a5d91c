; A frame of compiled code with a cleanup region: the pad calls
; report_cleanup() and continues unwinding.

target triple = "x86_64-pc-linux-gnu"

declare i32 @zelk_eh_personality(...)
declare void @report_cleanup()

define void @zelk_frame_with_cleanup(void (i8*)* %f, i8* %d) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  call void @report_cleanup()
  resume { i8*, i32 } %lp
}
