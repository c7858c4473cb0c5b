/* Counts the guest instructions a program runs under the user-mode emulator, per thread.
 * At exit it prints to stderr "guest instructions: N", then "thread K: N" for every
 * thread that ran, K in the order the threads started (0 the main thread). With the
 * argument blocks=N it also prints the N translation blocks that ran the most
 * instructions, hottest first:
 *   block 0xSTART-0xEND: N instructions, E runs, SYMBOL
 * with guest addresses, after "start: 0xADDR", where the program's first loaded segment
 * is, from which a reader finds the blocks in the program's own file.
 *
 *   qemu-arm -L / -plugin ./libinsn_count.so,blocks=8 PROGRAM */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qemu_plugin_v1.h"

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* The emulator numbers its virtual processors, one per guest thread, and gives a thread
 * that starts after another ended the lowest free number again: the counters are kept by
 * thread instead, a new one each time a processor starts. */
#define MAX_THREADS 1024
#define MAX_PROCESSORS 1024
static uint64_t thread_insns[MAX_THREADS];
static int thread_of[MAX_PROCESSORS];
static int threads;

struct block {
  uint64_t start, end; /* guest addresses, end one past the last byte */
  uint64_t insns, runs;
  const char *symbol;
  struct block *next;
};
#define BUCKETS 65536
static struct block *buckets[BUCKETS];
static int report_blocks;
static pthread_mutex_t blocks_lock = PTHREAD_MUTEX_INITIALIZER;

static void on_processor_start(qemu_plugin_id_t id, unsigned int vcpu) {
  (void)id;
  const int k = __atomic_fetch_add(&threads, 1, __ATOMIC_RELAXED);
  if (vcpu < MAX_PROCESSORS)
    __atomic_store_n(&thread_of[vcpu], k < MAX_THREADS ? k : MAX_THREADS - 1, __ATOMIC_RELEASE);
}

/* Each processor runs on a host thread of its own, so its thread's counter has one writer. */
static void count(unsigned int vcpu, uint64_t insns) {
  const int k = vcpu < MAX_PROCESSORS ? __atomic_load_n(&thread_of[vcpu], __ATOMIC_ACQUIRE) : MAX_THREADS - 1;
  thread_insns[k] += insns;
}

static void on_exec(unsigned int vcpu, void *insns) { count(vcpu, (uint64_t)(uintptr_t)insns); }

static void on_exec_block(unsigned int vcpu, void *data) {
  struct block *b = data;
  count(vcpu, b->insns);
  __atomic_fetch_add(&b->runs, 1, __ATOMIC_RELAXED);
}

/* A block translated again (after a flush, or by another thread) counts as the same one. */
static struct block *block_at(const struct qemu_plugin_tb *tb) {
  const size_t n = qemu_plugin_tb_n_insns(tb);
  const struct qemu_plugin_insn *last = qemu_plugin_tb_get_insn(tb, n - 1);
  const uint64_t start = qemu_plugin_tb_vaddr(tb);
  const uint64_t end = qemu_plugin_insn_vaddr(last) + qemu_plugin_insn_size(last);
  struct block **bucket = &buckets[(start >> 1) % BUCKETS];
  pthread_mutex_lock(&blocks_lock);
  struct block *b = *bucket;
  while (b && !(b->start == start && b->end == end && b->insns == n)) b = b->next;
  if (!b) {
    b = calloc(1, sizeof *b);
    if (!b) abort();
    const char *symbol = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    *b = (struct block){start, end, n, 0, symbol ? strdup(symbol) : "?", *bucket};
    *bucket = b;
  }
  pthread_mutex_unlock(&blocks_lock);
  return b;
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
  (void)id;
  if (report_blocks)
    qemu_plugin_register_vcpu_tb_exec_cb(tb, on_exec_block, QEMU_PLUGIN_CB_NO_REGS, block_at(tb));
  else
    qemu_plugin_register_vcpu_tb_exec_cb(tb, on_exec, QEMU_PLUGIN_CB_NO_REGS,
                                         (void *)(uintptr_t)qemu_plugin_tb_n_insns(tb));
}

static uint64_t block_insns(const struct block *b) { return b->insns * b->runs; }

static int hotter_first(const void *a, const void *b) {
  const uint64_t x = block_insns(*(struct block *const *)a), y = block_insns(*(struct block *const *)b);
  return x < y ? 1 : x > y ? -1 : 0;
}

static void print_blocks(void) {
  size_t n = 0, i = 0;
  for (int h = 0; h < BUCKETS; h++)
    for (const struct block *b = buckets[h]; b; b = b->next) n++;
  struct block **all = malloc((n ? n : 1) * sizeof *all);
  if (!all) return;
  for (int h = 0; h < BUCKETS; h++)
    for (struct block *b = buckets[h]; b; b = b->next) all[i++] = b;
  qsort(all, n, sizeof *all, hotter_first);
  fprintf(stderr, "start: 0x%llx\n", (unsigned long long)qemu_plugin_start_code());
  for (i = 0; i < n && i < (size_t)report_blocks; i++)
    fprintf(stderr, "block 0x%llx-0x%llx: %llu instructions, %llu runs, %s\n",
            (unsigned long long)all[i]->start, (unsigned long long)all[i]->end,
            (unsigned long long)block_insns(all[i]), (unsigned long long)all[i]->runs, all[i]->symbol);
  free(all);
}

static void on_program_exit(qemu_plugin_id_t id, void *p) {
  (void)id;
  (void)p;
  const int n = threads < MAX_THREADS ? threads : MAX_THREADS;
  uint64_t total = 0;
  for (int k = 0; k < n; k++) total += thread_insns[k];
  fprintf(stderr, "guest instructions: %llu\n", (unsigned long long)total);
  for (int k = 0; k < n; k++)
    if (thread_insns[k]) fprintf(stderr, "thread %d: %llu\n", k, (unsigned long long)thread_insns[k]);
  if (report_blocks) print_blocks();
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info,
                                                               int argc, char **argv) {
  (void)info;
  for (int i = 0; i < argc; i++) {
    char *end;
    if (strncmp(argv[i], "blocks=", 7) == 0 && (report_blocks = (int)strtol(argv[i] + 7, &end, 10)) > 0 &&
        !*end)
      continue;
    fprintf(stderr, "insn_count: unknown argument %s (blocks=N, N > 0, is the only one)\n", argv[i]);
    return -1;
  }
  qemu_plugin_register_vcpu_init_cb(id, on_processor_start);
  qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
  qemu_plugin_register_atexit_cb(id, on_program_exit, NULL);
  return 0;
}
