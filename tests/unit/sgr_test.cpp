#include "platform/posix/sgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr std::uint16_t kConsoleDefault = 7;

TEST(SgrSequence, PaletteDefaultAndOtherAttributes) {
  struct Case {
    std::uint16_t Attribute;
    std::string Expected;
  };
  const Case cases[] = {
      // The six palette colours: bright foregrounds on the terminal's own background.
      {10, "\x1b[92m"},
      {11, "\x1b[96m"},
      {12, "\x1b[91m"},
      {13, "\x1b[95m"},
      {14, "\x1b[93m"},
      {15, "\x1b[97m"},
      // The console's own colours reset everything.
      {kConsoleDefault, "\x1b[0m"},
      // Others bit by bit: blue 1, green 2, red 4, intensity 8; the same for the background.
      {0x00, "\x1b[30;40m"},
      {0x01, "\x1b[34;40m"},
      {0x02, "\x1b[32;40m"},
      {0x04, "\x1b[31;40m"},
      {0x06, "\x1b[33;40m"},
      {0x08, "\x1b[90;40m"},
      {0x09, "\x1b[94;40m"},
      {0x1F, "\x1b[97;44m"},
      {0x2A, "\x1b[92;42m"},
      {0x4C, "\x1b[91;41m"},
      {0x70, "\x1b[30;47m"},
      {0x8F, "\x1b[97;100m"},
      {0xCE, "\x1b[93;101m"},
      {0xF0, "\x1b[30;107m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Attribute);
    EXPECT_EQ(platform::SgrSequence(c.Attribute, kConsoleDefault), c.Expected);
  }
}

TEST(ColoursWanted, TerminalTermNoColorAndForce) {
  struct Case {
    bool Terminal;
    const char* Term;
    const char* NoColor;
    const char* Force;
    bool Expected;
  };
  const Case cases[] = {
      {true, "xterm", nullptr, nullptr, true},
      {true, nullptr, nullptr, nullptr, true},
      {false, "xterm", nullptr, nullptr, false},
      {true, "xterm", "1", nullptr, false},
      {true, "xterm", "", nullptr, true},
      {false, "xterm", nullptr, "1", true},
      {false, "xterm", nullptr, "yes", true},
      {false, "xterm", nullptr, "0", false},
      {false, "xterm", nullptr, "", false},
      {true, "xterm", "1", "1", true},
      {true, "xterm", "1", "0", false},
      // A dumb terminal shows escape sequences as text; forcing still wins.
      {true, "dumb", nullptr, nullptr, false},
      {true, "dumb", nullptr, "1", true},
      {true, "dumber", nullptr, nullptr, true},
      {true, "", nullptr, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Terminal << " TERM=" << (c.Term ? c.Term : "-")
                                    << " NO_COLOR=" << (c.NoColor ? c.NoColor : "-")
                                    << " CLICOLOR_FORCE=" << (c.Force ? c.Force : "-"));
    EXPECT_EQ(platform::ColoursWanted(c.Terminal, c.Term, c.NoColor, c.Force), c.Expected);
  }
}

}  // namespace
