// pelloria-devservice: the local stand-in for the Pelloria cloud service.
#include "service.h"
#include "tls.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>

namespace {

// Kept in step by hand with the option chain in main: a new option needs an entry in both.
const char* const kUsage = R"(Usage: pelloria-devservice [options]

  --data DIR           data folder (default ./devservice-data)
  --port N             HTTPS port of the service (default 8443; 0 = a free port)
  --upload-port N      HTTPS port of the upload host (default port+1; 0 = a free port)
  --host ADDR          address to listen on (default 127.0.0.1)
  --demo               create the demo accounts and sample files on first start
  --test-mode          enable the /__test/ administration and fault endpoints
  --download-ttl SEC   lifetime of download addresses (default 3600)
  --quota BYTES        storage quota of new accounts (default 10 GiB)
  --allow-remote-imports  let imports fetch from other hosts than this machine
  --help               this text
)";

// Accepts the text only when the number reaches its end: "8443" passes, "84x" and "" do not. A
// number too large for the type is clamped to its limit, which the range check of the caller then
// refuses.
bool parseInt(const std::string& text, long long& out) {
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && end && *end == '\0';
}

} // namespace

// Reads the options, prepares the data folder and certificates, binds, and then serves until
// stopped. The exit status is 2 for wrong usage, 1 when starting or running fails, and 0
// otherwise.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](long long min, long long max) -> long long {
            long long n = 0;
            // The count is tested first, so that argv is not read past its last argument. `i`
            // moves on only after the value has passed.
            if (i + 1 >= argc || !parseInt(argv[i + 1], n) || n < min || n > max) {
                std::cerr << arg << " needs a number from " << min << " to " << max << "\n";
                std::exit(2);
            }
            ++i;
            return n;
        };
        // Takes the next argument as it stands, even one that starts with "--".
        auto text = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--data")
            options.dataDir = text();
        else if (arg == "--port")
            options.port = static_cast<int>(value(0, 65535));
        else if (arg == "--upload-port")
            options.uploadPort = static_cast<int>(value(0, 65535));
        else if (arg == "--host")
            options.host = text();
        else if (arg == "--demo")
            options.demo = true;
        else if (arg == "--test-mode")
            options.testMode = true;
        else if (arg == "--download-ttl")
            options.downloadTtlSeconds = value(1, 365LL * 24 * 3600);
        else if (arg == "--quota")
            options.quotaBytes = value(0, 1LL << 50);
        else if (arg == "--allow-remote-imports")
            options.allowRemoteImports = true;
        else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "unknown option " << arg << "\n" << kUsage;
            return 2;
        }
    }

    // SIGINT and SIGTERM are taken by one waiting thread (below); every other thread has
    // them blocked. A write to a connection the peer has closed must not end the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit the signal mask, so this must come before the first thread is started.
    // Otherwise a signal could reach a thread that does not block it and end the process without
    // stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        // canonical() throws for a path that does not exist, hence the folder is created first.
        std::filesystem::create_directories(options.dataDir);
        options.dataDir = std::filesystem::canonical(options.dataDir);
        const tls::Files files = tls::ensure(options.dataDir / "tls", options.host);
        Service service(options, files.serverCert, files.serverKey, files.caCert);
        if (options.demo) service.seedDemo();
        // Binding comes before the addresses are printed, because with port 0 the system picks the
        // number only at this point.
        if (!service.bind()) return 1;

        // Since the signal is taken by sigwait, stop() runs on an ordinary thread and is free of
        // the limits on signal handlers.
        std::thread signalWaiter([&service, stopSignals] {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            service.stop();
        });

        std::cout << "Pelloria devservice\n"
                  << "  service:     " << service.origin() << "\n"
                  << "  upload host: " << service.uploadOrigin() << "\n"
                  << "  data:        " << options.dataDir.string() << "\n"
                  << "  CA:          " << files.caCert.string() << "\n";
        if (options.demo)
            std::cout << "  demo accounts: alice@pelloria.test / alice-demo, bob@pelloria.test / "
                         "bob-demo\n";
        if (options.testMode) std::cout << "  test mode: /__test/ endpoints enabled\n";
        // One line of name=value pairs for a program that waits for the start. std::endl flushes
        // it, so it gets through a pipe before run() blocks.
        std::cout << "PELLORIA_DEVSERVICE_READY origin=" << service.origin()
                  << " upload=" << service.uploadOrigin() << " ca=" << files.caCert.string()
                  << std::endl;
        service.run();
        // The waiter may still be inside stop(); it must be done before the service goes.
        // When the servers ended without a signal, wake it with one.
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
        // If the waiter had already taken a signal, the SIGTERM just sent stays pending, since
        // that thread blocks it too. Without the join, destroying the running thread object would
        // terminate the process.
        signalWaiter.join();
    } catch (const std::exception& e) {
        std::cerr << "pelloria-devservice: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
