// Windows: the end of the session (sign-out, shut-down) and, when the program runs in a console,
// Ctrl-C, Ctrl-Break and the console's closing.
#include <windows.h>

#include <QApplication>
#include <QSessionManager>
#include <atomic>
#include <cstdio>

#include "app/end_requests.h"

namespace tavrino::app {

namespace {

constexpr UINT kGraceMilliseconds = 1000;
constexpr UINT kRequest = WM_APP + 1;  // wParam: the exit status if the grace time runs out
constexpr UINT kStopWatching = WM_APP + 2;
constexpr UINT kLoopEnded = WM_APP + 3;  // the program ended by itself: no end after the grace time
constexpr UINT_PTR kGraceTimer = 1;

// The statuses of an end forced after the grace time, as a POSIX shell would report the signals
// that stand for these events: Ctrl-C SIGINT, Ctrl-Break SIGBREAK, a closed console SIGHUP; the
// session's end 1, as the display's going on X11.
constexpr int kStatusCtrlC = 128 + 2;
constexpr int kStatusCtrlBreak = 128 + 21;
constexpr int kStatusConsoleClosed = 128 + 1;
constexpr int kStatusSessionEnd = 1;

EndRequests* current = nullptr;
HWND watchWindow = nullptr;
HANDLE watchReady = nullptr;
HANDLE loopEnded = nullptr;  // set once the program has left its event loop
// Who ends the watch once the event loop has ended: the main thread, which joins it, or the
// session's end, which holds it until the process ends. Whichever claims it first.
enum Ending { kUndecided, kHeldBySessionEnd, kJoinedByMain };
std::atomic<int> ending{kUndecided};

[[noreturn]] void EndNow(int status) {
  static constexpr char kMessage[] =
      "tavrino: encerrado sem esperar mais: o pedido de encerramento não foi atendido em 1 s\n";
  std::fputs(kMessage, stderr);
  std::fflush(stderr);
  ::ExitProcess(static_cast<UINT>(status));
}

// Whether the session's end holds the watch: claimed now, or claimed before.
bool HoldForSessionEnd() {
  int undecided = kUndecided;
  return ending.compare_exchange_strong(undecided, kHeldBySessionEnd) ||
         undecided == kHeldBySessionEnd;
}

// The watch's window: hidden, top-level (so Windows tells it that the session ends, whatever
// the program's main thread is doing), owned by the watch thread.
LRESULT CALLBACK WatchProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static int status = 0;
  static bool requested = false;
  const auto request = [&](int requestStatus) {
    if (requested) return;
    requested = true;
    status = requestStatus;
    QMetaObject::invokeMethod(current, &EndRequests::requested, Qt::QueuedConnection);
    ::SetTimer(window, kGraceTimer, kGraceMilliseconds, nullptr);
  };
  switch (message) {
    case WM_QUERYENDSESSION:
      // From here on the watch and its window stay until the process ends, so that the session's
      // end finds them (unless the main thread was already ending the watch).
      HoldForSessionEnd();
      request(kStatusSessionEnd);
      return TRUE;
    case WM_ENDSESSION:
      if (!wParam || !HoldForSessionEnd()) return 0;
      // Once this returns, the system may end the process at any moment, in the middle of an
      // item's statements. So the answer waits until the program has stopped its run between two
      // items and left its event loop (or ends it after the grace time), and then until the main
      // thread has ended the process with its own status.
      request(kStatusSessionEnd);
      if (::WaitForSingleObject(loopEnded, kGraceMilliseconds) != WAIT_OBJECT_0) EndNow(status);
      ::Sleep(5 * kGraceMilliseconds);
      EndNow(status);
    case kRequest:
      request(static_cast<int>(wParam));
      return 0;
    case WM_TIMER:
      if (wParam == kGraceTimer) EndNow(status);
      return 0;
    case kLoopEnded:
      ::KillTimer(window, kGraceTimer);
      return 0;
    case kStopWatching:
      ::DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

void Watch() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WatchProcedure;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TavrinoEndWatch";
  ::RegisterClassW(&windowClass);
  watchWindow = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 0, 0,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
  ::SetEvent(watchReady);
  if (watchWindow == nullptr) return;
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  watchWindow = nullptr;
}

// Runs on a thread the system starts for each console event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  int status = kStatusConsoleClosed;
  switch (event) {
    case CTRL_C_EVENT:
      status = kStatusCtrlC;
      break;
    case CTRL_BREAK_EVENT:
      status = kStatusCtrlBreak;
      break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      status = kStatusSessionEnd;
      break;
    default:
      break;
  }
  if (watchWindow == nullptr) return FALSE;
  ::PostMessageW(watchWindow, kRequest, static_cast<WPARAM>(status), 0);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // Returning would let the system end the process now: the program ends by itself first, or the
  // watch ends it after the grace time.
  ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

EndRequests::EndRequests(QObject* parent) : QObject(parent) {
  current = this;
  watchReady = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  loopEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watch_ = std::thread(Watch);
  ::WaitForSingleObject(watchReady, INFINITE);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);

  // Qt turns the session's end into closing every window, which the main window refuses; it must
  // end the program instead.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::commitDataRequest, this,
          [this](QSessionManager&) { emit requested(); });
}

EndRequests::~EndRequests() {
  qApp->removeEventFilter(this);
  ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  ::SetEvent(loopEnded);
  int undecided = kUndecided;
  if (!ending.compare_exchange_strong(undecided, kJoinedByMain)) {
    // The watch holds the session's end until the process ends: it cannot be joined.
    if (watchWindow != nullptr) ::PostMessageW(watchWindow, kLoopEnded, 0, 0);
    watch_.detach();
    return;
  }
  if (watchWindow != nullptr) ::PostMessageW(watchWindow, kStopWatching, 0, 0);
  watch_.join();
  ::CloseHandle(watchReady);
  watchReady = nullptr;
  current = nullptr;
}

bool EndRequests::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::Quit) {
    emit requested();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrino::app
