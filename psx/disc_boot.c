/*
 * The disc start of STARTUP.ROM: where no emulator has patched the boot call with its loader, the
 * ROM boots the disc in the drive as a console does. It reads the ISO 9660 file system through the
 * CD controller's registers (polled, no interrupts, no DMA), takes the program that SYSTEM.CNF's
 * BOOT line names (a file in the disc's root folder), copies its text to its load address and jumps
 * to its entry. Any failure leaves the CPU in a loop: the test sees no program run.
 *
 * The code runs from the ROM; it keeps everything on the stack, which the start-up code has set.
 */

#include <stdint.h>

#define CD_BYTE(offset) (*(volatile uint8_t*)(0x1F801800u + (offset)))
#define CD_STATUS CD_BYTE(0)    /* read: status; write: register index */
#define CD_COMMAND CD_BYTE(1)   /* index 0 write: command; read: response */
#define CD_PARAMETER CD_BYTE(2) /* index 0 write: parameter; read: data */
#define CD_REQUEST CD_BYTE(3)   /* index 0 write: request; index 1: interrupt flags */
#define INTERRUPT_STATUS (*(volatile uint32_t*)0x1F801070u)

enum {
  STATUS_RESPONSE_READY = 1u << 5,
  STATUS_DATA_READY = 1u << 6,
  STATUS_BUSY = 1u << 7,
  REQUEST_DATA = 1u << 7,
  FLAGS_ALL = 0x1F,
  FLAGS_CLEAR_PARAMETERS = 1u << 6,
  INT_DATA = 1, /* a sector is ready */
  INT_COMPLETE = 2,
  INT_ACKNOWLEDGE = 3,
  INT_ERROR = 5,
  COMMAND_GET_STAT = 0x01,
  COMMAND_SET_LOC = 0x02,
  COMMAND_READ = 0x06,
  COMMAND_MOTOR_ON = 0x07,
  COMMAND_PAUSE = 0x09,
  COMMAND_INIT = 0x0A,
  COMMAND_SET_MODE = 0x0E,
  MODE_DOUBLE_SPEED = 0x80, /* and 2048-byte data sectors */
  SECTOR = 2048,
  PREGAP = 150,
  TRIES = 100,
  FRAMES_BETWEEN_TRIES = 6, /* a tenth of a second */
  VBLANK_INTERRUPT = 1,
  WAIT_LOOPS = 20000000,
};

#define DEFAULT_STACK 0x801FFF00u

static void Halt(void) {
  for (;;) {
  }
}

/* The type of the next interrupt (0 when none comes), acknowledged, its response read away. */
static int NextInterrupt(void) {
  CD_STATUS = 1;
  int type = 0;
  for (uint32_t loops = 0; loops < WAIT_LOOPS && type == 0; ++loops) type = CD_REQUEST & 7;
  while (CD_STATUS & STATUS_RESPONSE_READY) (void)CD_COMMAND;
  CD_STATUS = 1;
  CD_REQUEST = FLAGS_ALL;
  return type;
}

/* The interrupt of the given type, skipping sectors still coming in; 0 on an error or none. */
static int AwaitInterrupt(int wanted) {
  for (;;) {
    int type = NextInterrupt();
    if (type == wanted) return type;
    if (type != INT_DATA) return 0;
  }
}

static void Send(uint8_t command, const uint8_t* parameters, int count) {
  while (CD_STATUS & STATUS_BUSY) {
  }
  CD_STATUS = 1;
  CD_REQUEST = FLAGS_ALL;
  CD_REQUEST = FLAGS_CLEAR_PARAMETERS;
  CD_STATUS = 0;
  for (int i = 0; i < count; ++i) CD_PARAMETER = parameters[i];
  CD_COMMAND = command;
}

/* The drive refuses commands for a while after start-up (its motor, a disc just put in). */
static void WaitBeforeTryingAgain(void) {
  for (int frames = 0; frames < FRAMES_BETWEEN_TRIES; ++frames) {
    INTERRUPT_STATUS = ~(uint32_t)VBLANK_INTERRUPT;
    while (!(INTERRUPT_STATUS & VBLANK_INTERRUPT)) {
    }
  }
}

/* A command whose first answer is an acknowledgement, and, where `completes`, a second one; sent
 * again while the drive refuses it, up to `tries` times. */
static int Run(uint8_t command, const uint8_t* parameters, int count, int completes, int tries) {
  for (int n = 0; n < tries; ++n) {
    if (n > 0) WaitBeforeTryingAgain();
    Send(command, parameters, count);
    if (AwaitInterrupt(INT_ACKNOWLEDGE) && (!completes || AwaitInterrupt(INT_COMPLETE))) return 1;
  }
  return 0;
}

static uint8_t Bcd(uint32_t value) {
  return (uint8_t)((value / 10) << 4 | value % 10);
}

static void TakeSector(uint8_t* into) {
  CD_STATUS = 0;
  CD_REQUEST = REQUEST_DATA;
  while (!(CD_STATUS & STATUS_DATA_READY)) {
  }
  for (int i = 0; i < SECTOR; ++i) into[i] = CD_PARAMETER;
  CD_STATUS = 0;
  CD_REQUEST = 0;
}

/* `count` sectors from `lba` on into `into`; 0 when the drive refuses. */
static int ReadOnce(uint32_t lba, uint32_t count, uint8_t* into) {
  uint32_t address = lba + PREGAP;
  uint8_t location[3] = {Bcd(address / 4500), Bcd(address / 75 % 60), Bcd(address % 75)};
  if (!Run(COMMAND_SET_LOC, location, 3, 0, 1)) return 0;
  Send(COMMAND_READ, 0, 0);
  if (!AwaitInterrupt(INT_ACKNOWLEDGE)) return 0;
  for (uint32_t n = 0; n < count; ++n) {
    if (NextInterrupt() != INT_DATA) return 0;
    TakeSector(into + n * SECTOR);
  }
  return Run(COMMAND_PAUSE, 0, 0, 1, 1);
}

static int ReadSectors(uint32_t lba, uint32_t count, uint8_t* into) {
  for (int tries = 0; tries < TRIES; ++tries) {
    if (tries > 0) WaitBeforeTryingAgain();
    if (ReadOnce(lba, count, into)) return 1;
  }
  return 0;
}

static uint32_t Word(const uint8_t* at) {
  return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

static uint8_t Upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? (uint8_t)(c - 32) : c;
}

/* The record in the directory sector whose name, up to its ';', is `name` (ended by `end`). */
static const uint8_t* FindRecord(const uint8_t* directory, const uint8_t* name,
                                 const uint8_t* end) {
  for (int at = 0; at < SECTOR && directory[at] != 0; at += directory[at]) {
    const uint8_t* record = directory + at;
    int length = record[32];
    int i = 0;
    while (i < length && record[33 + i] != ';' && name + i < end &&
           Upper(record[33 + i]) == Upper(name[i])) {
      ++i;
    }
    if (name + i == end && (i == length || record[33 + i] == ';')) return record;
  }
  return 0;
}

/* The program's name in SYSTEM.CNF's BOOT line ("BOOT = cdrom:\NAME.EXE;1"): its first byte,
 * `*end` set past its last. */
static const uint8_t* BootName(const uint8_t* cnf, const uint8_t** end) {
  for (int at = 0; at + 6 < SECTOR; ++at) {
    if (Upper(cnf[at]) == 'C' && Upper(cnf[at + 1]) == 'D' && Upper(cnf[at + 2]) == 'R' &&
        Upper(cnf[at + 3]) == 'O' && Upper(cnf[at + 4]) == 'M' && cnf[at + 5] == ':') {
      int start = at + 6;
      while (start < SECTOR && cnf[start] == '\\') ++start;
      int stop = start;
      while (stop < SECTOR && cnf[stop] != ';' && cnf[stop] > ' ') ++stop;
      *end = cnf + stop;
      return cnf + start;
    }
  }
  return 0;
}

static void StartUpDrive(void) {
  uint8_t mode = MODE_DOUBLE_SPEED;
  (void)Run(COMMAND_GET_STAT, 0, 0, 0, 1); /* the first answer tells that the lid was opened */
  if (!Run(COMMAND_INIT, 0, 0, 1, TRIES)) Halt();
  (void)Run(COMMAND_MOTOR_ON, 0, 0, 1, 1); /* refused where the drive spins already */
  if (!Run(COMMAND_SET_MODE, &mode, 1, 0, TRIES)) Halt();
}

void BootFromDisc(void) {
  uint8_t sector[SECTOR];
  uint8_t root[SECTOR];
  static const uint8_t kSystemCnf[] = "SYSTEM.CNF";
  StartUpDrive();
  if (!ReadSectors(16, 1, sector)) Halt();
  if (!ReadSectors(Word(sector + 156 + 2), 1, root)) Halt();
  const uint8_t* cnf_record = FindRecord(root, kSystemCnf, kSystemCnf + sizeof kSystemCnf - 1);
  if (!cnf_record || !ReadSectors(Word(cnf_record + 2), 1, sector)) Halt();
  const uint8_t* name_end = 0;
  const uint8_t* name = BootName(sector, &name_end);
  const uint8_t* exe_record = name ? FindRecord(root, name, name_end) : 0;
  if (!exe_record || !ReadSectors(Word(exe_record + 2), 1, sector)) Halt();
  uint32_t entry = Word(sector + 0x10);
  uint32_t load = Word(sector + 0x18);
  uint32_t size = Word(sector + 0x1C);
  uint32_t stack = Word(sector + 0x30) + Word(sector + 0x34);
  if (!ReadSectors(Word(exe_record + 2) + 1, (size + SECTOR - 1) / SECTOR, (uint8_t*)load)) Halt();
  __asm__ volatile("move $sp, %0\n\tjr %1\n\tnop"
                   :
                   : "r"(stack ? stack : DEFAULT_STACK), "r"(entry));
  Halt();
}
