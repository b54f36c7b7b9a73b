// Opens the talk capture and ends the process without closing it, as a program that quits during a talk does.
#include "playapi.h"

#include <chrono>
#include <thread>

namespace {
void OnBlock(const char *, int, void *) {}
}  // namespace

int main()
{
    if (!PlayApi_OpenAudioRecord(OnBlock, 16, 8000, 320, 0, nullptr))
        return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a few blocks delivered
    return 0;
}
