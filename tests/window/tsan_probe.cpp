// Built under the thread sanitizer only. A worker writes a value that code run by Qt's event
// loop then reads with nothing ordering the two: the sanitizer must report it through the
// suppressions kept for Qt, else a race between the worker and the window procedure would pass
// the window tests unseen.

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

int unguarded = 0;

__attribute__((noinline)) void readOnTheWindowThread() { std::printf("read %d\n", unguarded); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  std::thread worker([] {
    unguarded = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  });
  QTimer::singleShot(50, [] {
    readOnTheWindowThread();
    QCoreApplication::quit();
  });
  application.exec();
  worker.join();
  return 0;
}
