// mvtp_server [loopback address]: prints one line once it listens, and serves until it is interrupted or terminated.

#include "mvtpserver/Server.h"

#include <csignal>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    // Blocked before the server's thread exists, so that they can only arrive at the wait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        mvtpserver::Server::Options options;
        if (argc > 1)
            options.address = argv[1];
        const mvtpserver::Server server(options);
        std::cout << "listening on " << options.address << ':' << mvtpserver::kPort << std::endl;

        int signal = 0;
        return sigwait(&signals, &signal);
    } catch (const std::exception& failure) {
        std::cerr << "mvtp_server: " << failure.what() << '\n';
        return 1;
    }
}
