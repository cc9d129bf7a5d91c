; Frames compiled with the language's personality, as a compiler of the
; language emits them: cleanup, catch and filter regions, and calls that the
; exception table does not cover. The C++ side of the tests supplies the
; fixture_* helpers.

target triple = "x86_64-pc-linux-gnu"

declare i32 @zelk_eh_personality(...)
declare { i8*, i8* } @_ZN4orva9panicking12catch_unwind7cleanupEPv(i8*)
declare void @fixture_cleanup_ran(i32*)
declare void @fixture_filter_pad()
declare void @fixture_nothing()
; Calls f(d). Declared nounwind, so calls to it get no call-site record.
declare void @fixture_call(void (i8*)*, i8*) #0

; Calls f(d); a cleanup pad counts its run in *counter and resumes unwinding.
define void @fx_cleanup(void (i8*)* %f, i8* %d, i32* %counter) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  call void @fixture_cleanup_ran(i32* %counter)
  resume { i8*, i32 } %lp
}

; Calls f(d); a catching pad hands the exception to catch_unwind::cleanup and
; stores the payload in *out. Returns 1 when it caught.
define i32 @fx_catch(void (i8*)* %f, i8* %d, { i8*, i8* }* %out) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret i32 0
pad:
  %lp = landingpad { i8*, i32 } catch i8* null
  %exn = extractvalue { i8*, i32 } %lp, 0
  %payload = call { i8*, i8* } @_ZN4orva9panicking12catch_unwind7cleanupEPv(i8* %exn)
  store { i8*, i8* } %payload, { i8*, i8* }* %out
  ret i32 1
}

; Calls f(d); a catching pad stores the raw exception object in *out.
define i32 @fx_catch_raw(void (i8*)* %f, i8* %d, i8** %out) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret i32 0
pad:
  %lp = landingpad { i8*, i32 } catch i8* null
  %exn = extractvalue { i8*, i32 } %lp, 0
  store i8* %exn, i8** %out
  ret i32 1
}

; A cleanup and a catch in one frame: the inner region only cleans up, the
; outer one catches.
define i32 @fx_cleanup_then_catch(void (i8*)* %f, i8* %d, i32* %counter, { i8*, i8* }* %out) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %cleanup
ok:
  ret i32 0
cleanup:
  %lp = landingpad { i8*, i32 } cleanup
  call void @fixture_cleanup_ran(i32* %counter)
  %exn = extractvalue { i8*, i32 } %lp, 0
  %payload = call { i8*, i8* } @_ZN4orva9panicking12catch_unwind7cleanupEPv(i8* %exn)
  store { i8*, i8* } %payload, { i8*, i8* }* %out
  ret i32 1
}

; Calls f(d) in a region that must not be unwound through.
define void @fx_filter(void (i8*)* %f, i8* %d) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void %f(i8* %d) to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { i8*, i32 } filter [0 x i8*] zeroinitializer
  call void @fixture_filter_pad()
  unreachable
}

; f(d) is called where the table has no record: before the first call site.
define void @fx_uncovered_before(void (i8*)* %f, i8* %d, i32* %counter) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  call void @fixture_call(void (i8*)* %f, i8* %d)
  invoke void @fixture_nothing() to label %ok unwind label %pad
ok:
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  call void @fixture_cleanup_ran(i32* %counter)
  resume { i8*, i32 } %lp
}

; ... and after the last one (the pad ends in abort, a call that cannot
; unwind, so no record covers the end of the function either).
define void @fx_uncovered_after(void (i8*)* %f, i8* %d, i32* %counter) personality i8* bitcast (i32 (...)* @zelk_eh_personality to i8*) {
entry:
  invoke void @fixture_nothing() to label %ok unwind label %pad
ok:
  call void @fixture_call(void (i8*)* %f, i8* %d)
  ret void
pad:
  %lp = landingpad { i8*, i32 } cleanup
  call void @abort()
  unreachable
}

declare void @abort() #0

attributes #0 = { nounwind }
