; A frame compiled with the language's personality whose call must not be
; unwound through: its landing pad is a filter that catches nothing.

target triple = "x86_64-pc-linux-gnu"

declare i32 @zelk_eh_personality(...)
declare void @filter_pad()

define void @zelk_frame_with_filter(void (i8*)* %f, i8* %d) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { i8*, i32 } filter [0 x i8*] zeroinitializer
  call void @filter_pad()
  unreachable
}
