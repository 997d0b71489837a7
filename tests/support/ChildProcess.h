#pragma once

#include "common/RetryOnEintr.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace support {

/// Forks a child that ends at once with exit(), as a host's child does whose exec failed, and waits for it. Only what
/// the test printed is flushed first: the buffers of the code under test reach the child as they stand, and its exit()
/// writes out those that wait to be written and moves the file back under those that were read ahead. Whether the
/// child ended well.
inline bool RunAChildThatExits()
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        std::exit(0);
    int status = -1;
    qz::RetryOnEintr([&] { return waitpid(child, &status, 0); });
    return child != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A forked process that takes turns with the test: it runs only inside `Resume`, up to its next `pause()`. Fork before
/// the test starts threads or opens anything that the child must not inherit.
class ChildProcess {
public:
    using Pause = std::function<void()>;

    explicit ChildProcess(const std::function<void(const Pause& pause)>& body)
    {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || (m_pid = fork()) == -1)
            throw std::system_error(errno, std::generic_category());
        m_socket = ends[m_pid == 0];
        close(ends[m_pid != 0]);
        if (m_pid == 0)
            Run(body);
    }

    /// Lets the child run to its end, and fails the test if an expectation failed there.
    ~ChildProcess()
    {
        if (m_pid != -1) {
            shutdown(m_socket, SHUT_WR);
            EXPECT_EQ(Reap(), 0) << "the child process failed";
        }
        close(m_socket);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Returns when the child has paused or ended.
    void Resume() const
    {
        Release();
        AwaitTurn();
    }

    /// Lets the child go on beside the test.
    void Release() const { send(m_socket, "", 1, MSG_NOSIGNAL); }

    /// Stops the child wherever it is, as job control does, until `Continue`.
    void Stop() const
    {
        int status = 0;
        kill(m_pid, SIGSTOP);
        qz::RetryOnEintr([&] { return waitpid(m_pid, &status, WUNTRACED); });
    }

    void Continue() const { kill(m_pid, SIGCONT); }

    /// Ends the child without letting it clean up.
    void Kill()
    {
        kill(m_pid, SIGKILL);
        Reap();
    }

private:
    [[noreturn]] void Run(const std::function<void(const Pause&)>& body) const
    {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        AwaitTurn();
        EXPECT_NO_THROW(body([this] { Resume(); }));
        std::fflush(stdout);
        _exit(testing::Test::HasFailure());
    }

    void AwaitTurn() const
    {
        char turn = 0;
        qz::RetryOnEintr([&] { return read(m_socket, &turn, 1); });
    }

    int Reap()
    {
        int status = -1;
        qz::RetryOnEintr([&] { return waitpid(m_pid, &status, 0); });
        m_pid = -1;
        return status;
    }

    pid_t m_pid = -1;
    int m_socket = -1;
};

} // namespace support
