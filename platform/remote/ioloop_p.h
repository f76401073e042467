#pragma once

#include <QtGlobal>

#include <chrono>
#include <memory>
#include <thread>

/// The thread that watches every remote socket of the process (epoll, edge-triggered): it
/// accepts, reads when no caller is reading for itself, finishes writes the system could not
/// take at once, and runs greeting time-outs. It never runs a served operation and never
/// blocks on a socket. Created with its first user and joined when the last one lets go.
class IoLoop final
{
public:
    /// What a registered socket does with the loop's events. Runs on the loop thread only.
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void onReadable() = 0;
        /// The peer ended its side (or the socket failed): called before onReadable() of the
        /// same event, so a reader knows to read on to the end even after a short read.
        virtual void onHangUp() {}
        virtual void onWritable() {}
        virtual void onTask() {}
        virtual void onTimer() {}
    };

    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<IoLoop> shared();
    ~IoLoop();
    IoLoop(const IoLoop &) = delete;
    IoLoop &operator=(const IoLoop &) = delete;

    /// Watches `fd` for input (and for hang-ups and errors) until remove(). The loop holds
    /// `handler` meanwhile. Returns the registration, never 0. Any thread.
    quint64 add(int fd, std::shared_ptr<Handler> handler);
    /// No callback starts after this returns (one already running on the loop may finish).
    void remove(quint64 registration);
    /// Which events of `fd`, registered as `registration`, are reported: input (with hang-ups
    /// and errors, the default) and whether the socket can take more output. Input that came
    /// while it was not watched is reported once it is again. The caller keeps its changes in
    /// order and the socket open meanwhile. Any thread.
    void watch(quint64 registration, int fd, bool input, bool output);
    /// Calls onTask() soon, on the loop thread. Any thread.
    void post(quint64 registration);
    /// Calls onTimer() once at `when`. Any thread.
    void callAt(quint64 registration, Clock::time_point when);

    bool onLoopThread() const;

private:
    IoLoop();
    struct State;
    std::shared_ptr<State> m_state;   // shared with the thread, which may outlive this object
    std::thread m_thread;
};
