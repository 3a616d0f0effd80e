/*
 * tirvale/tirvale.h: the exports of tirvale.dll, for Windows programs.
 *
 * tirvale.dll watches the shape of the mouse cursor across the desktop and
 * tells one controlling window each time it changes. The record it hands
 * out, and everything a receiver needs to read one, is in tirvale/record.h,
 * which this header includes and which compiles on any system.
 *
 * Protocol of the controlling application:
 *   1. TIRVALE_Initialize(window, message), then TIRVALE_Install().
 *   2. On each message (wParam 0, lParam 0): TIRVALE_TakeChange(), which
 *      copies the record and the whole shape and re-arms in one call. A
 *      controller that needs only the record may instead copy the first
 *      TIRVALE_RecordCopyBytes() bytes of TIRVALE_CursorCapture() and then
 *      call TIRVALE_Enable().
 *   3. TIRVALE_Uninstall() at the end (process exit does it too).
 * A helper of the other architecture adds hooks of its own, through
 * TIRVALE_Install or TIRVALE_InstallThread, without Initialize.
 *
 * Threads. Every export may be called from any thread. Initialize, Enable,
 * TakeChange, RequestLook and CursorCapture take no lock and never wait
 * (the first Initialize in a process opens its steering section); Install
 * and Uninstall are meant for one thread of the controlling process (calls
 * from several threads at once are not serialised). The thread that installs must keep
 * pumping messages for as long as the hook is in place: the system runs the
 * hook on that thread for events of processes it cannot load the DLL into
 * (those of the other architecture), and a thread that does not pump stalls
 * their mouse input. CursorCreate keeps no state and may run on several
 * threads at once.
 *
 * Compiling: the layout checks need C11 (_Static_assert) or C++11.
 */
#ifndef TIRVALE_TIRVALE_H
#define TIRVALE_TIRVALE_H

#include "tirvale/record.h"

#if defined(_WIN32)
#include <windows.h>
#elif !defined(TIRVALE_HOST_PLATFORM)
#error "tirvale/tirvale.h declares the exports of a Windows DLL; a receiver elsewhere includes tirvale/record.h"
#endif

#if defined(_WIN32)
#define TIRVALE_CALL __stdcall
#else
#define TIRVALE_CALL
#endif

/*
 * The look message. A thread that is not taking mouse input never shows the
 * hook a change of its cursor (a timer that swaps it, a key that starts a
 * busy cursor). Any controller can ask the window whose cursor is shown to
 * look again with TIRVALE_RequestLook, which posts the message registered
 * under this name, with both parameters 0, to the window that holds the
 * mouse capture during a drag, else to WindowFromPoint(GetCursorPos()), and
 * keeps at most one look on its way to any thread. The hook in that
 * window's thread captures when the thread retrieves it, exactly as at a
 * mouse message, and hands the application WM_NULL instead. A look over an
 * unchanged shape costs the hook next to nothing, so a controller may ask
 * for one on a slow timer while armed. TIRVALE_Enable asks for one by itself
 * when mouse input went by while the watch was disarmed.
 */
#define TIRVALE_LOOK_MESSAGE_NAME "tirvale-look-1"

/* Exports are listed in the DLL's .def file; no dllexport is needed on
 * either side. */
#ifdef __cplusplus
extern "C" {
#endif

/*
 * Sets the window that receives change notifications and the message number
 * posted to it (both message parameters 0). Stores the window first, then the
 * number. A null window stops all capture in every process until a window is
 * set again. With a window, the next capture reports the shape in force
 * whatever was reported before, so a new controller learns it. The armed
 * state is left as it is: a controller that starts on a block an earlier one
 * left disarmed calls TIRVALE_Enable once.
 *
 * The hook posts only message numbers an application may own (WM_USER and
 * above) and only to a window of this session; others are never posted.
 * The window and number are kept where no process below this controller's
 * integrity level can change them (README, "Trust boundary"); when a lesser
 * process has made that place first, capture stops and TIRVALE_Install
 * fails with ERROR_ACCESS_DENIED.
 * The state behind these exports is one block per interactive session,
 * which only this user's processes at ordinary integrity or above can open;
 * where it cannot be had, Install fails and nothing is reported.
 */
void TIRVALE_CALL TIRVALE_Initialize(HWND hwndNotify, UINT uNotifyMsg);

/*
 * Re-arms the watch after a notification: the next change of shape, seen in
 * any process, is reported. Captures nothing by itself; when mouse input
 * went by while the watch was disarmed it posts the look message to the
 * window under the pointer, so that a change made meanwhile is not lost
 * when the pointer rests.
 */
void TIRVALE_CALL TIRVALE_Enable(void);

/*
 * Asks the window the look is meant for (the capture owner during a drag,
 * else the one under the pointer) to look at its cursor again: posts the look message described above, so
 * that a controller's look timer and TIRVALE_Enable follow one rule. At most
 * one look is on its way to any thread: while the thread has not taken the
 * last one out of its queue (for up to 3 s, after which it is asked again)
 * nothing more is posted to it, so a timer may call this as often as it
 * likes. Returns 1 when a look is on its way to that window's thread (posted
 * now or earlier), 0 when there was no window that may be asked (none, the
 * desktop window, a thread that takes no messages), every slot for looks on
 * their way was taken, the post failed, or the session's block cannot be
 * had (see Install). Needs neither Initialize nor Install in this process.
 * A window that refuses the post (UIPI: a process above this one's
 * integrity) keeps its slot as an untaken look does, so later calls say 1
 * until the slot expires; TIRVALE_CaptureInForce serves such a window.
 */
BOOL TIRVALE_CALL TIRVALE_RequestLook(void);

/*
 * The fallback for a window whose thread cannot answer a look: a process the
 * hook never reaches or that cannot open the block (elevated above this
 * controller, low integrity, AppContainer, another user's), or a thread busy
 * without taking messages after setting its cursor. When the window the
 * user's cursor belongs to is of another process and its thread is hung, or
 * the look on its way there has gone untaken for dwUnansweredMs, this reads
 * the cursor in force (GetCursorInfo) in the calling process and reports it
 * exactly as a hook's capture would: the same record, shape, notification
 * and re-arming rule. TRUE when it read the cursor, whether or not that was
 * a change, or knew it already: a cursor this process read last, with
 * nothing published since, is not read again for up to a second. It never
 * reports the hidden pointer, and reports nothing where the platform
 * refuses to read another process's cursor (Wine: error 1402).
 * Call it from the controller after TIRVALE_RequestLook, on the same timer,
 * with a bound of a few periods of that timer; a bound above 1.5 s counts as
 * 1.5 s (an untaken look is posted again after 3 s, and its age starts over).
 */
BOOL TIRVALE_CALL TIRVALE_CaptureInForce(DWORD dwUnansweredMs);

/*
 * Takes the change published last, in one call: copies its record and its
 * whole shape (tirvale/record.h: every frame of the cursor uncut, color as
 * 32-bpp BGRA, each step of an animated cursor with its rate), both of the
 * same publication, then re-arms as TIRVALE_Enable does. Call it at each
 * notification.
 *
 *   record, cbRecordBuffer: where the record goes and the room there. At
 *       most the record's TIRVALE_RecordCopyBytes() bytes are copied, and
 *       never more than cbRecordBuffer (CURSOR_RECORD_BYTES always holds
 *       one). Null: the record is not copied.
 *   pcbRecord: receives the bytes the record has (22 to CURSOR_RECORD_BYTES;
 *       0 where the block cannot be had); a value above cbRecordBuffer says
 *       the copy was cut. May be null.
 *   shape, cbShapeBuffer: likewise for the whole shape, of at most
 *       CURSOR_SHAPE_MAX_BYTES. Null: the shape is not copied.
 *   pcbShape: receives the bytes the shape has (32 or more; 0 where the
 *       block cannot be had). May be null.
 *
 * Returns the publication count of the change copied: it grows by one with
 * each change published in the session, and is 0 before the first one and
 * where the block cannot be had (TIRVALE_Install then fails). Any process
 * may post the notify message, so a count equal to the one last taken
 * means nothing new was published: the copy is the change already had.
 * The library copies only a consistent change (record and shape of one
 * publication); the caller never retries or drops a copy.
 *
 * Trust: any process that loads the library can write what is copied.
 * Check the record with TIRVALE_LocateRecord and the shape with
 * TIRVALE_LocateShape before use. The hidden pointer is a record with
 * wFlags 0 and cbRecord 22 and a shape with no frames. A cursor the shape
 * form cannot carry (a side above CURSOR_MAX_EDGE) has no frames either,
 * with cSteps 1 and CSF_FRAMES_CUT: read the record then. So does a large
 * shape where this process cannot map the memory it lies in.
 *
 * Threads: any thread; takes no lock and never waits. The buffers are the
 * caller's; nothing is kept of them.
 */
DWORD TIRVALE_CALL TIRVALE_TakeChange(void *record, DWORD cbRecordBuffer, DWORD *pcbRecord, void *shape,
                                      DWORD cbShapeBuffer, DWORD *pcbShape);

/*
 * Address of the one shared CursorRecord, as mapped in this process; the same
 * on every call once the process has the session's block, valid while the
 * library stays loaded. While the block cannot be had (TIRVALE_Install then
 * fails, with ERROR_ACCESS_DENIED when an object of another user or of a
 * lesser process holds the block's name) it is an empty stand-in (cbRecord
 * 0), and a call once the block could be had gives the real one: ask again
 * after a successful TIRVALE_Install rather than keep an earlier address.
 * Read it only between a notification and TIRVALE_Enable, and copy its first
 * TIRVALE_RecordCopyBytes() bytes (never a bare cbRecord: any process that
 * loads the library can write that word). Treat the copy as untrusted input.
 * The hidden pointer arrives as wFlags 0 and cbRecord 22.
 */
CursorRecord *TIRVALE_CALL TIRVALE_CursorCapture(void);

/*
 * Installs the system-wide mouse hook for this process. Returns 1 when this
 * process holds a hook (a second call installs nothing more), 0 when the
 * platform refused one, with GetLastError holding the platform's error; a
 * later call tries again.
 *
 * Warning: on 64-bit Windows the system cannot load this DLL into processes
 * of the other architecture, so it calls the hook for their threads on the
 * thread that installed it: every message retrieval of every GUI thread of
 * the other architecture then waits on that thread, and stalls while it is
 * slow or stops pumping. Under Wine no such call is made. Kept for the raw
 * protocol; tirvale::watch (tirvale/watch/cursor_watch.h) never calls it,
 * and hooks each thread of its own architecture with TIRVALE_InstallThread
 * instead (its hook set, thread_hooks.h; README "32 and 64 bits").
 */
BOOL TIRVALE_CALL TIRVALE_Install(void);

/*
 * Installs the same hook on one thread only, of any process of this
 * library's architecture on the desktop; the platform loads the library into
 * that thread's process. This is how tirvale::watch and its 32-bit helper
 * cover the desktop: a hook on a thread of this architecture runs in that
 * thread, never across processes (README, "32 and 64 bits").
 * Each call sets one more hook: the caller keeps at most one per thread.
 * Returns the hook, which belongs to the caller alone (under Wine any process
 * may remove any hook it is handed): remove it with UnhookWindowsHookEx,
 * before the caller ends. TIRVALE_Uninstall leaves it alone. A hook on a
 * thread that ends goes with the thread; unhooking it afterwards fails
 * harmlessly. Returns null with GetLastError ERROR_INVALID_PARAMETER for
 * thread 0 (that is TIRVALE_Install), the block's error where the block
 * cannot be had, or the platform's error when it refused the hook.
 * Needs no TIRVALE_Initialize in this process: the notifications go to the
 * window that the session's controller set.
 */
HHOOK TIRVALE_CALL TIRVALE_InstallThread(DWORD dwThreadId);

/*
 * Removes this process's hook if it holds one. Returns 1 in every case; in a
 * process that never installed it does nothing.
 */
BOOL TIRVALE_CALL TIRVALE_Uninstall(void);

/*
 * Builds a cursor from any record: the shared one (between a notification and
 * TIRVALE_Enable) or a copy, from this machine or another. The record is only
 * read, and never beyond its cbRecord bytes. A null record, or one that
 * breaks the rules of TIRVALE_LocateRecord, gives null with GetLastError
 * ERROR_INVALID_DATA; a record the platform cannot make a cursor of gives
 * null with the platform's error. The cursor belongs to the caller, who
 * destroys it with DestroyCursor. Needs neither Initialize nor Install.
 */
HCURSOR TIRVALE_CALL TIRVALE_CursorCreate(const CursorRecord *record);

#ifdef __cplusplus
}
#endif

#endif /* TIRVALE_TIRVALE_H */
