/* Stands in for ffmpeg.exe when the Windows tests run under Wine: the tests
 * make their media with the ffmpeg tool, and a Windows build of it with its
 * encoders is not at hand. It runs the system's /usr/bin/ffmpeg instead,
 * with every argument that names a Windows path turned into the Unix path
 * Wine maps it to, and returns its exit code.
 *
 * Wine cannot wait for a Unix program that CreateProcess starts (it hands
 * back no exit code), so this one starts it with the kernel's own calls:
 * under Wine a Windows program is a Linux process, and fork, execve and
 * wait4 reach the kernel directly. Under Windows it only says so and fails. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef char *(CDECL *unix_name_fn)(LPCWSTR);

static long long sys(long long n, long long a, long long b, long long c, long long d)
{
    long long r;
    register long long r10 __asm__("r10") = d;
    __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c), "r"(r10) : "rcx", "r11", "memory");
    return r;
}

static char *utf8(const wchar_t *w)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, NULL, 0, NULL, NULL);
    char *s = malloc(n);
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, NULL, NULL);
    return s;
}

/* "C:\x", "C:/x" and "\\?\C:\x" name files; "-f", "sine=..." and the like do not. */
static int is_path(const wchar_t *a)
{
    if (wcsncmp(a, L"\\\\?\\", 4) == 0)
        a += 4;
    return iswalpha(a[0]) && a[1] == L':' && (a[2] == L'\\' || a[2] == L'/');
}

int main(void)
{
    unix_name_fn unix_name = (unix_name_fn)(void *)GetProcAddress(GetModuleHandleA("kernel32"),
                                                                   "wine_get_unix_file_name");
    if (!unix_name) {
        fprintf(stderr, "ffmpeg: this stand-in runs under Wine only\n");
        return 127;
    }
    int argc = 0;
    wchar_t **argw = CommandLineToArgvW(GetCommandLineW(), &argc);
    char **argv = calloc(argc + 1, sizeof *argv);
    argv[0] = "/usr/bin/ffmpeg";
    for (int i = 1; i < argc; ++i) {
        char *u = is_path(argw[i]) ? unix_name(argw[i]) : NULL;
        argv[i] = u ? u : utf8(argw[i]);
    }
    wchar_t cwd[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    char *dir = unix_name(cwd);
    char *envp[] = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", NULL};
    fflush(NULL);
    long long pid = sys(57 /* fork */, 0, 0, 0, 0);
    if (pid == 0) {
        if (dir)
            sys(80 /* chdir */, (long long)dir, 0, 0, 0);
        sys(59 /* execve */, (long long)argv[0], (long long)argv, (long long)envp, 0);
        sys(60 /* exit */, 127, 0, 0, 0);
    }
    if (pid < 0) {
        fprintf(stderr, "ffmpeg: cannot start %s\n", argv[0]);
        return 127;
    }
    int status = 0;
    while (sys(61 /* wait4 */, pid, (long long)&status, 0, 0) == -4 /* EINTR */) {
    }
    if ((status & 0x7f) != 0)
        return 128 + (status & 0x7f);
    return (status >> 8) & 0xff;
}
