/*
 * Runs the wait window's timing loop and the process-wide functions that reach the current window.
 * StartWaitWindow, holding the slot mutex, stops and reaps any previous window, builds a view
 * through the registered factory, publishes the new window as current and starts a thread running
 * Run. That thread waits on the stop event in 100 ms slices, and each time-out calls Step to
 * follow the status file, count elapsed time and a tick, and repaint. The setter functions read
 * the current reference under currentMutex, so they do nothing once Run has cleared it.
 * WaitForWaitWindowEnd and the exit hook join the thread.
 */
#include "CxCommWaitWindow.h"

#include "CxDebugUtil.h"
#include "CxText.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace {

// The process-wide wait-window state. It is never destroyed, so a waiting
// thread still running while the process ends never reaches a destroyed object;
// the exit hook below stops and joins that thread.
struct WaitRegistry {
    // Taken by StartWaitWindow, WaitForWaitWindowEnd and the exit hook, never by
    // a waiting thread; taken before currentMutex when both are needed.
    std::mutex slotMutex;
    // The thread last started and the window it runs, both guarded by slotMutex; threadWindow
    // keeps that window reachable for WaitForWaitWindowEnd after Run has cleared current.
    std::thread thread;
    std::shared_ptr<CxCommWaitWindow> threadWindow;

    // Guards current and factory.
    std::mutex currentMutex;
    std::shared_ptr<CxCommWaitWindow> current;
    CxWaitViewFactory factory;
};

WaitRegistry& Registry() {
    // The registry is allocated once and never deleted, so the exit hook and a late waiting thread
    // still find it whatever order static destructors run in.
    static WaitRegistry* registry = new WaitRegistry;
    return *registry;
}

std::shared_ptr<CxCommWaitWindow> CurrentWindow() {
    WaitRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.currentMutex);
    return reg.current;
}

void ClearCurrentIf(const CxCommWaitWindow* pWindow) {
    WaitRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.currentMutex);
    // Compared by address, so a window that has already been replaced never clears its successor.
    if (reg.current.get() == pWindow)
        reg.current.reset();
}

// Joins the slot's thread, unless it is the calling thread itself (a view
// callback that starts a new window): that one ends on its own and is detached.
void ReapThread(WaitRegistry& reg) {
    if (reg.thread.joinable()) {
        // Joining the calling thread itself would throw std::system_error, so that thread is
        // detached instead.
        if (reg.thread.get_id() == std::this_thread::get_id())
            reg.thread.detach();
        else
            reg.thread.join();
    }
    // Drops only the slot's hold; the window lives on while current or its thread's lambda copy
    // still holds it.
    reg.threadWindow.reset();
}

// Runs at static destruction; it stops the current window and reaps its thread, so the waiting
// thread has ended when this destructor returns.
struct WaitExitHook {
    ~WaitExitHook() {
        WaitRegistry& reg = Registry();
        std::lock_guard<std::mutex> slot(reg.slotMutex);
        std::shared_ptr<CxCommWaitWindow> window;
        {
            std::lock_guard<std::mutex> lock(reg.currentMutex);
            // Taken out under the lock; Stop and the join run after currentMutex is released,
            // because Run takes currentMutex in ClearCurrentIf before it can end.
            window = std::move(reg.current);
        }
        if (window)
            window->Stop();
        ReapThread(reg);
    }
};
WaitExitHook g_waitExitHook;

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

// One line of fp, without its line break, into line (capacity cap). A line
// still being written or longer than the capacity loses an incomplete last
// character. False at the end of the file or for an empty line.
bool ReadLine(FILE* fp, char* line, size_t cap) {
    // fgets stores at most cap - 1 bytes plus a terminator, so a longer line comes back cut.
    if (!std::fgets(line, static_cast<int>(cap), fp)) {
        line[0] = '\0';
        return false;
    }
    size_t len = std::strlen(line);
    // Only a line break proves the line whole, e.g. "Done\r\n" gives len 6, complete, trimmed to
    // 4; a final line with no break is treated as incomplete too.
    bool complete = len > 0 && line[len - 1] == '\n';
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r'))
        --len;
    if (!complete)
        len = Utf8CompletePrefix(line, len);
    line[len] = '\0';
    return len > 0;
}

// The first line of the file into line (capacity kMessageSize) and, when the
// second line is a web address, that into address (else empty). False when the
// file does not open or its first line is empty.
bool ReadStatusLines(const char* pszPath, char* line, char* address, size_t cap) {
    line[0] = '\0';
    address[0] = '\0';
    // Plain reading takes no lock: the helper keeps writing the file meanwhile.
    FilePtr fp(std::fopen(pszPath, "rb"), &std::fclose);
    if (!fp || !ReadLine(fp.get(), line, cap))
        return false;
    if (ReadLine(fp.get(), address, cap) && std::strncmp(address, "https://", 8) != 0 &&
        std::strncmp(address, "http://", 7) != 0)
        address[0] = '\0';
    return true;
}

} // namespace

void CxAutoResetEvent::Set() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bSignalled = true;
    }
    m_cv.notify_one();
}

bool CxAutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate covers spurious wake-ups and a Set made before Wait was entered; the result is
    // false only on time-out.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_bSignalled; }))
        return false;
    // Consuming the signal is what makes the event auto-reset: the next Wait blocks again.
    m_bSignalled = false;
    return true;
}

int WaitBlockPlaces(int nClientWidth) {
    // For the standard client width 478: (478 - 40) / 25 + 1 = 17 + 1 = 18 places.
    int places = (nClientWidth - 40) / kWaitBlockStep + 1;
    return places < 1 ? 1 : places;
}

CxWaitRect WaitBlockRect(int nIndex) {
    // Block 2, for example, is at x = 20 + 25 * 2 = 70, y = 100, 20 x 12.
    return CxWaitRect{kWaitBlockLeft + kWaitBlockStep * nIndex, kWaitBlockTop, kWaitBlockWidth,
                      kWaitBlockHeight};
}

CxCommWaitWindow::CxCommWaitWindow(void* pOwner, std::unique_ptr<CxWaitView> pView)
    : m_pOwner(pOwner), m_pView(std::move(pView)), m_szMessage{}, m_szStatusFile{}, m_szAddress{},
      m_bStoppable(false), m_bStopRequested(false), m_nTicks(0), m_nElapsed(0), m_bEnded(false) {}

CxCommWaitWindow::~CxCommWaitWindow() = default;

void CxCommWaitWindow::OnCreate() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the tick count is reset; elapsed time is left as it is.
    m_nTicks = 0;
}

void CxCommWaitWindow::OnPaint() {
    if (m_pView)
        m_pView->Repaint(GetSnapshot());
}

int CxCommWaitWindow::OnSize() {
    return 0;
}

void CxCommWaitWindow::OnTick(uint32_t nTickId) {
    // Any other tick id is ignored.
    if (nTickId != kTickId)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nTicks;
    }
    FollowStatusFile();
    OnPaint();
}

void CxCommWaitWindow::SetMessage(const char* pszText) {
    if (!pszText)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyText(m_szMessage, pszText);
}

void CxCommWaitWindow::SetStatusFile(const char* pszPath) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A cut path would follow another file: one that does not fit is not followed.
    CopyWholeText(m_szStatusFile, pszPath);
}

void CxCommWaitWindow::Stop() {
    m_StopEvent.Set();
}

void CxCommWaitWindow::SetStoppable(bool stoppable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStoppable = stoppable;
}

bool CxCommWaitWindow::RequestStop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bStoppable)
            return false;
        m_bStopRequested = true;
    }
    OnPaint();
    return true;
}

bool CxCommWaitWindow::IsStopRequested() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bStopRequested;
}

void CxCommWaitWindow::FollowStatusFile() {
    char path[kStatusFileSize];
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The path is copied under the lock so that the file is read without holding the mutex;
        // SetStatusFile may change the path meanwhile.
        CopyText(path, m_szStatusFile);
    }
    if (path[0] == '\0')
        return;
    char line[kMessageSize];
    char address[kMessageSize];
    // A file that does not open or has an empty first line leaves the message and the address as
    // they were.
    if (!ReadStatusLines(path, line, address, sizeof(line)))
        return;
    SetMessage(line);
    std::lock_guard<std::mutex> lock(m_mutex);
    CopyText(m_szAddress, address);
}

void CxCommWaitWindow::Step() {
    // OnTick below follows the file again, so each step reads it twice.
    FollowStatusFile();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Elapsed time counts steps, not clock time: 25 steps give 2500 ms, shown as "2 seconds".
        m_nElapsed += kTickMs;
    }
    OnTick(kTickId);
}

void CxCommWaitWindow::Run() {
    OnCreate();
    if (m_pView)
        m_pView->Show();
    OnPaint();
    // A Stop made before the loop starts is kept by the event, so the loop then ends at once with
    // no step.
    while (!m_StopEvent.Wait(kTickMs))
        Step();
    if (m_pView) {
        m_pView->Close();
        m_pView->ActivateOwner();
    }
    // Cleared before m_bEnded is set, so once WaitUntilEnded succeeds this window is no longer
    // current.
    ClearCurrentIf(this);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bEnded = true;
    }
    // Notified after the lock is released; waiters recheck m_bEnded under the mutex.
    m_cvEnded.notify_all();
}

bool CxCommWaitWindow::WaitUntilEnded(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvEnded.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_bEnded; });
}

std::string CxCommWaitWindow::GetMessage() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_szMessage;
}

std::string CxCommWaitWindow::GetStatusFile() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_szStatusFile;
}

std::string CxCommWaitWindow::GetAddress() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_szAddress;
}

uint32_t CxCommWaitWindow::GetTicks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nTicks;
}

uint32_t CxCommWaitWindow::GetElapsed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nElapsed;
}

CxWaitSnapshot CxCommWaitWindow::GetSnapshot() const {
    CxWaitSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        snapshot.sMessage = m_szMessage;
        snapshot.nTicks = m_nTicks;
        snapshot.nElapsed = m_nElapsed;
        snapshot.sAddress = m_szAddress;
        snapshot.bStoppable = m_bStoppable;
        snapshot.bStopRequested = m_bStopRequested;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof(seconds), "%d seconds",
                  static_cast<int>(snapshot.nElapsed / 1000));
    snapshot.sElapsed = seconds;
    snapshot.nPlaces = WaitBlockPlaces(kWaitClientWidth);
    // The bar wraps: 40 ticks with 18 places give 40 % 18 = 4 blocks, and every 18th tick shows
    // none.
    snapshot.nBlocks = static_cast<int>(snapshot.nTicks % static_cast<uint32_t>(snapshot.nPlaces));
    snapshot.Blocks.reserve(static_cast<size_t>(snapshot.nBlocks));
    for (int i = 0; i < snapshot.nBlocks; ++i)
        snapshot.Blocks.push_back(WaitBlockRect(i));
    return snapshot;
}

void SetWaitViewFactory(CxWaitViewFactory factory) {
    WaitRegistry& reg = Registry();
    std::lock_guard<std::mutex> lock(reg.currentMutex);
    reg.factory = std::move(factory);
}

bool StartWaitWindow(void* pOwner) {
    WaitRegistry& reg = Registry();
    std::lock_guard<std::mutex> slot(reg.slotMutex);

    // A window still current would have no way left to stop once replaced.
    std::shared_ptr<CxCommWaitWindow> previous;
    CxWaitViewFactory factory;
    {
        std::lock_guard<std::mutex> lock(reg.currentMutex);
        previous = std::move(reg.current);
        reg.current.reset();
        factory = reg.factory;
    }
    if (previous)
        previous->Stop();
    ReapThread(reg);

    std::unique_ptr<CxWaitView> view;
    // With no factory the view stays null and the window runs headless.
    if (factory) {
        view = factory(pOwner);
        if (!view) {
            DEBUG_LOG(LOG_CRITICAL, "StartWaitWindow: the wait window could not be created");
            return false;
        }
    }
    // current is set before the thread starts, so calls made from any thread after StartWaitWindow
    // returns reach this window.
    auto window = std::make_shared<CxCommWaitWindow>(pOwner, std::move(view));
    {
        std::lock_guard<std::mutex> lock(reg.currentMutex);
        reg.current = window;
    }
    try {
        // The lambda holds its own shared_ptr, keeping the window alive for as long as the thread
        // runs.
        reg.thread = std::thread([window] { window->Run(); });
    } catch (const std::system_error& e) {
        // On failure reg.thread stays non-joinable and the window is freed when the local pointer
        // goes.
        ClearCurrentIf(window.get());
        DEBUG_LOG(LOG_CRITICAL, "StartWaitWindow: the waiting thread could not be started: %s",
                  e.what());
        return false;
    }
    reg.threadWindow = std::move(window);
    return true;
}

void SetWaitMessage(const char* pszText) {
    if (auto window = CurrentWindow())
        window->SetMessage(pszText);
}

void SetWaitStatusFile(const char* pszPath) {
    auto window = CurrentWindow();
    if (!window)
        return;
    // The file is deleted before it is followed; the result of std::remove is ignored, so a
    // missing file is fine. A null or empty path is passed on to stop the following.
    if (pszPath && pszPath[0] != '\0')
        std::remove(pszPath);
    window->SetStatusFile(pszPath);
}

void SetWaitStatusFileIn(const char* pszFolder, const char* pszFileName) {
    const char* folder = pszFolder ? pszFolder : "";
    const char* file = pszFileName ? pszFileName : "";
    char path[CxCommWaitWindow::kStatusFileSize];
    // For example "/tmp/" + "status.txt" gives len 15, well under 260; a len of 260 or more means
    // snprintf cut the path.
    const int len = std::snprintf(path, sizeof(path), "%s%s", folder, file);
    if (len < 0 || static_cast<size_t>(len) >= sizeof(path)) {
        DEBUG_LOG(LOG_HIGH, "The status file path is too long to follow: %s%s", folder, file);
        SetWaitStatusFile(nullptr);
        return;
    }
    SetWaitStatusFile(path);
}

void StopWaitWindow() {
    if (auto window = CurrentWindow())
        window->Stop();
}

void SetWaitStoppable(bool stoppable) {
    if (auto window = CurrentWindow())
        window->SetStoppable(stoppable);
}

bool RequestWaitStop() {
    auto window = CurrentWindow();
    return window && window->RequestStop();
}

bool WaitStopRequested() {
    auto window = CurrentWindow();
    return window && window->IsStopRequested();
}

std::shared_ptr<CxCommWaitWindow> GetCurrentWaitWindow() {
    return CurrentWindow();
}

bool WaitForWaitWindowEnd(uint32_t timeoutMs) {
    WaitRegistry& reg = Registry();
    std::shared_ptr<CxCommWaitWindow> window;
    {
        std::lock_guard<std::mutex> slot(reg.slotMutex);
        // Not joinable means no thread was started, its start failed, or it has already been
        // reaped.
        if (!reg.thread.joinable())
            return true;
        window = reg.threadWindow;
    }
    // The wait holds no slot lock, so StartWaitWindow and the exit hook are not blocked meanwhile.
    if (!window->WaitUntilEnded(timeoutMs))
        return false;
    std::lock_guard<std::mutex> slot(reg.slotMutex);
    // A newer StartWaitWindow may have reaped this window and started another thread; that thread
    // must not be joined here, so reaping happens only while the slot still holds the same window.
    if (reg.threadWindow == window)
        ReapThread(reg);
    return true;
}
