/*
 * KESTUL.EXE: the PlayStation program that the locator looks for.
 *
 * Running inside an emulator it
 *   - writes "!StartOfMainRAM!" into the first 16 bytes of main RAM (0x80000000) and
 * "!!EndOfMainRAM!!" into the last 16 (0x801FFFF0), so that the locator can find the emulator's
 * copy of the RAM;
 *   - flashes the screen between green and blue, so that the user sees it runs;
 *   - keeps a probe area for live patching:
 *       0x80100000  probe word: left alone, patch it from outside (RAM offset 0x100000)
 *       0x80100004  echo word: a copy of the probe word, refreshed many times per frame
 *       0x80100008  heartbeat: incremented with every refresh of the echo word
 *       0x8010000C  frame counter: incremented with every vertical blank
 *     All four start at 0. A patch of the probe word shows up in the echo word only once the
 * emulated CPU has read it.
 *
 * Built with -DKESTUL_NO_MARKERS it is TALLY.EXE: the same program without the markers, which the
 * locator can find only by its code (--exe), as it finds a game.
 *
 * The markers are stored as 32-bit immediate words, so neither text stands whole in this program:
 * the locator would otherwise find it a second time in the emulator's copy of the file. Below
 * 0x80000080 nothing but the 16 start-marker bytes is written.
 */

#include <stdint.h>

#define RAM_WORD(address) (*(volatile uint32_t*)(address))

/* Four characters as one little-endian word, folded by the compiler into an immediate value. */
#define TEXT_WORD(a, b, c, d) \
  ((uint32_t)(a) | ((uint32_t)(b) << 8) | ((uint32_t)(c) << 16) | ((uint32_t)(d) << 24))

#define START_MARKER_ADDRESS 0x80000000u
#define END_MARKER_ADDRESS 0x801FFFF0u
#define PROBE_ADDRESS 0x80100000u
#define ECHO_ADDRESS 0x80100004u
#define HEARTBEAT_ADDRESS 0x80100008u
#define FRAME_COUNTER_ADDRESS 0x8010000Cu

/* Hardware registers. */
#define GP0 RAM_WORD(0x1F801810u)
#define GP1 RAM_WORD(0x1F801814u)
#define GPU_STATUS RAM_WORD(0x1F801814u)
#define INTERRUPT_STATUS RAM_WORD(0x1F801070u)
#define INTERRUPT_MASK RAM_WORD(0x1F801074u)

enum {
  GPU_READY_FOR_COMMAND = 1u << 26,
  VBLANK_INTERRUPT = 1u << 0,
  FRAMES_PER_COLOUR = 30,
  /* Probe refreshes after which the colour changes anyway, should no vertical blank come. */
  REFRESHES_PER_COLOUR_WITHOUT_VBLANK = 1u << 24,
  SCREEN_WIDTH = 320,
  SCREEN_HEIGHT = 240,
  SCREEN_STRIDE = 256, /* VRAM lines from one screen to the next */
  GREEN = 0x00FF00u,   /* GP0 colours are 0xBBGGRR */
  BLUE = 0xFF0000u,
};

static void WriteMarkers(void) {
#ifndef KESTUL_NO_MARKERS
  RAM_WORD(START_MARKER_ADDRESS + 0) = TEXT_WORD('!', 'S', 't', 'a');
  RAM_WORD(START_MARKER_ADDRESS + 4) = TEXT_WORD('r', 't', 'O', 'f');
  RAM_WORD(START_MARKER_ADDRESS + 8) = TEXT_WORD('M', 'a', 'i', 'n');
  RAM_WORD(START_MARKER_ADDRESS + 12) = TEXT_WORD('R', 'A', 'M', '!');
  RAM_WORD(END_MARKER_ADDRESS + 0) = TEXT_WORD('!', '!', 'E', 'n');
  RAM_WORD(END_MARKER_ADDRESS + 4) = TEXT_WORD('d', 'O', 'f', 'M');
  RAM_WORD(END_MARKER_ADDRESS + 8) = TEXT_WORD('a', 'i', 'n', 'R');
  RAM_WORD(END_MARKER_ADDRESS + 12) = TEXT_WORD('A', 'M', '!', '!');
#endif
}

/* Bounded, so that a GPU that never reports ready cannot stop the program. */
static void WaitForGpu(void) {
  for (uint32_t tries = 0; tries < 100000u && !(GPU_STATUS & GPU_READY_FOR_COMMAND); ++tries) {
  }
}

static void SendGp0(uint32_t word) {
  WaitForGpu();
  GP0 = word;
}

static void SetUpGpu(void) {
  GP1 = 0x00000000u;    /* reset */
  GP1 = 0x04000000u;    /* no DMA */
  GP1 = 0x06C60260u;    /* horizontal range 0x260..0xC60: 320 pixels */
  GP1 = 0x07040010u;    /* vertical range 16..256: 240 lines */
  GP1 = 0x08000001u;    /* 320x240, NTSC, 15-bit colour, not interlaced */
  SendGp0(0xE1000400u); /* draw mode: drawing to the displayed area allowed */
  GP1 = 0x03000000u;    /* display on */
}

/* Two screens in VRAM, one above the other: fill the hidden one, then show it, as games do. Some
 * emulators' GPUs refresh the picture only when the displayed area moves. */
static void ShowScreen(uint32_t colour, uint32_t screen) {
  uint32_t top = screen * SCREEN_STRIDE;
  SendGp0(0x02000000u | colour); /* fill rectangle in VRAM */
  SendGp0(top << 16);            /* at (0,top) */
  SendGp0(((uint32_t)SCREEN_HEIGHT << 16) | SCREEN_WIDTH);
  GP1 = 0x05000000u | (top << 10); /* display area starts at (0,top) */
}

/* The BIOS gets no interrupts: the vertical blank is polled in the interrupt status register. */
static void MaskInterrupts(void) {
  uint32_t status;
  __asm__ volatile("mfc0 %0, $12" : "=r"(status));
  status &= ~1u;
  __asm__ volatile("mtc0 %0, $12" : : "r"(status));
  INTERRUPT_MASK = 0;
  INTERRUPT_STATUS = 0;
}

static int TakeVerticalBlank(void) {
  if (!(INTERRUPT_STATUS & VBLANK_INTERRUPT)) return 0;
  INTERRUPT_STATUS = ~(uint32_t)VBLANK_INTERRUPT; /* writing 0 acknowledges */
  return 1;
}

static void RefreshProbe(void) {
  RAM_WORD(ECHO_ADDRESS) = RAM_WORD(PROBE_ADDRESS);
  RAM_WORD(HEARTBEAT_ADDRESS) = RAM_WORD(HEARTBEAT_ADDRESS) + 1;
}

void KestulMain(void) {
  MaskInterrupts();
  RAM_WORD(PROBE_ADDRESS) = 0;
  RAM_WORD(ECHO_ADDRESS) = 0;
  RAM_WORD(HEARTBEAT_ADDRESS) = 0;
  RAM_WORD(FRAME_COUNTER_ADDRESS) = 0;
  WriteMarkers();
  SetUpGpu();

  uint32_t colour = GREEN;
  uint32_t screen = 0;
  ShowScreen(colour, screen);
  uint32_t frames = 0;
  uint32_t refreshes = 0;
  for (;;) {
    RefreshProbe();
    ++refreshes;
    int new_frame = TakeVerticalBlank();
    if (new_frame) {
      ++frames;
      RAM_WORD(FRAME_COUNTER_ADDRESS) = RAM_WORD(FRAME_COUNTER_ADDRESS) + 1;
      WriteMarkers(); /* keeps them in place should anything else write there */
    }
    if (frames >= FRAMES_PER_COLOUR || refreshes >= REFRESHES_PER_COLOUR_WITHOUT_VBLANK) {
      colour = colour == GREEN ? BLUE : GREEN;
      frames = 0;
      refreshes = 0;
    }
    if (new_frame || refreshes == 0) {
      screen ^= 1;
      ShowScreen(colour, screen);
    }
  }
}
