/* Preloaded into the program by tools/startup_order/record: notes which pages
 * of the program's read-only data (the range QUORVELIN_PAGES_FROM and
 * QUORVELIN_PAGES_TO, hex offsets in the program) are read. The range starts
 * unreadable; the first read of a page faults, is noted, and makes the page
 * readable again. SIGUSR2 writes the offsets of the pages read, one a line, to
 * QUORVELIN_PAGES_OUT. */
#define _GNU_SOURCE
#include <link.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

enum { kPage = 4096, kMaxPages = 1 << 16 };

static unsigned long from, to;
static unsigned char read_pages[kMaxPages];
static const char *out_path;

static void on_fault(int sig, siginfo_t *info, void *context)
{
    (void)sig;
    (void)context;
    const unsigned long address = (unsigned long)info->si_addr;
    if (address < from || address >= to) {
        /* Not ours: the default action ends the program as it would have. */
        signal(SIGSEGV, SIG_DFL);
        return;
    }
    const unsigned long page = address & ~(unsigned long)(kPage - 1);
    read_pages[(page - from) / kPage] = 1;
    mprotect((void *)page, kPage, PROT_READ);
}

static void on_dump(int sig)
{
    (void)sig;
    FILE *out = fopen(out_path, "w");
    if (!out)
        return;
    for (unsigned long i = 0; i < (to - from) / kPage; ++i) {
        if (read_pages[i])
            fprintf(out, "%lx\n", i * kPage);
    }
    fclose(out);
}

static int program_base(struct dl_phdr_info *info, size_t size, void *base)
{
    (void)size;
    *(unsigned long *)base = info->dlpi_addr;
    return 1; /* the first object is the program */
}

__attribute__((constructor)) static void start(void)
{
    const char *first = getenv("QUORVELIN_PAGES_FROM");
    const char *last = getenv("QUORVELIN_PAGES_TO");
    out_path = getenv("QUORVELIN_PAGES_OUT");
    if (!first || !last || !out_path)
        return;
    unsigned long base = 0;
    dl_iterate_phdr(program_base, &base);
    from = (base + strtoul(first, NULL, 16)) & ~(unsigned long)(kPage - 1);
    to = (base + strtoul(last, NULL, 16) + kPage - 1) & ~(unsigned long)(kPage - 1);
    if ((to - from) / kPage > kMaxPages)
        return;
    struct sigaction fault;
    memset(&fault, 0, sizeof fault);
    fault.sa_sigaction = on_fault;
    fault.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &fault, NULL);
    signal(SIGUSR2, on_dump);
    mprotect((void *)from, to - from, PROT_NONE);
}
