// Linked only into the tests of an arm64 cross build, which run under qemu-user.
//
// Qt 6.4 starts a child process with clone(CLONE_PIDFD) once the probe waitid(P_PIDFD) on a
// closed descriptor fails as a kernel with pidfds fails it (EBADF). qemu 7.2, Debian 12's, hands
// that probe on to the host kernel, which has pidfds, but refuses CLONE_PIDFD itself: every
// QProcess of a test (the simulator, the crash child, the probe run as another user, Python)
// would fail to start. A real arm64 kernel has both, so this is the emulator's gap, not the
// panel's, and the panel starts no process.
//
// This syscall() stands in front of libc's for the whole test program (Qt calls it by name) and
// answers the probe as a kernel without pidfds would, EINVAL: Qt then starts children with a
// plain fork, which qemu runs. Every other call goes to the kernel as libc's own syscall() sends
// it: the number in x8, the six arguments in x0..x5, whether the caller passed them all or not.
// That is why it is assembly: C++ cannot hand on arguments whose number it does not know.
#include <cerrno>
#include <sys/syscall.h>

// The failure as libc reports it: errno, and -1.
extern "C" long VarnelSyscallFailed(long error) {
    errno = static_cast<int>(error);
    return -1;
}

#define VARNEL_TEXT(x) #x
#define VARNEL_NUMBER(x) VARNEL_TEXT(x)

// Pushed and popped, so that the section the compiler is in around it stays as it was.
asm(R"(
    .pushsection .text
    .globl syscall
    .type syscall, %function
    .p2align 2
syscall:
    cmp x0, #)" VARNEL_NUMBER(SYS_waitid) R"(
    b.ne 1f
    cmp x1, #3 // P_PIDFD
    b.ne 1f
    mov x0, #)" VARNEL_NUMBER(EINVAL) R"(
    b VarnelSyscallFailed
1:
    mov x8, x0
    mov x0, x1
    mov x1, x2
    mov x2, x3
    mov x3, x4
    mov x4, x5
    mov x5, x6
    svc #0
    cmn x0, #4095 // -4095 to -1 is an error number
    b.cs 2f
    ret
2:
    neg x0, x0
    b VarnelSyscallFailed
    .size syscall, .-syscall
    .popsection
)");
