#include "BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bench {

double option(int argc, char **argv, const std::string &name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name)
            return std::atof(argv[i + 1]);
    }
    return fallback;
}

std::string option(int argc, char **argv, const std::string &name, const std::string &fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name)
            return argv[i + 1];
    }
    return fallback;
}

std::string mediaDir(int argc, char **argv)
{
    const std::string dir = option(argc, argv, "media", std::string("/tmp/chorus-bench-media"));
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

namespace {
bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}
} // namespace

std::vector<std::string> mp3Files(const std::string &dir, int count, int seconds)
{
    std::vector<std::string> files;
    std::vector<std::thread> encoders;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/v" + std::to_string(i) + "-" + std::to_string(seconds) + "s-44k.mp3";
        files.push_back(path);
        if (exists(path))
            continue;
        std::ostringstream cmd;
        cmd << "ffmpeg -nostdin -y -loglevel error -f lavfi -i anoisesrc=color=pink:amplitude=0.2:seed=" << i + 1
            << ":duration=" << seconds << " -f lavfi -i sine=frequency=" << 220 + 7 * i << ":duration=" << seconds
            << " -filter_complex amerge=inputs=2 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k " << path << ".tmp.mp3 && mv "
            << path << ".tmp.mp3 " << path;
        encoders.emplace_back([c = cmd.str()] { run(c); });
        if (encoders.size() == 2) {
            for (auto &t : encoders)
                t.join();
            encoders.clear();
        }
    }
    for (auto &t : encoders)
        t.join();
    return files;
}

std::string clickWav(const std::string &dir, int index, int frames)
{
    const std::string path = dir + "/click" + std::to_string(index) + "-" + std::to_string(frames) + ".wav";
    if (exists(path))
        return path;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    const uint32_t data = uint32_t(frames) * 4;
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    for (int i = 0; i < frames; ++i) {
        const int16_t v = i == 0 ? 300 : 0;
        u16(uint16_t(v));
        u16(uint16_t(v));
    }
    return path;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double childCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

int run(const std::string &command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<audio::VoiceId> openVoices(audio::Engine &engine, const std::vector<std::string> &files, size_t count,
                                       bool loop)
{
    std::vector<audio::VoiceId> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ids.push_back(engine.createVoice());
        if (loop)
            engine.setLoop(ids.back(), true);
        engine.open(ids.back(), files[i % files.size()]);
    }
    return ids;
}

} // namespace bench
