#pragma once
// CD images written and read by tools that are not ours: genisoimage (ISO 9660), vcdimager's
// vcdxbuild (raw Mode 2 images with Form 1 and Form 2 sectors and their codes) and libcdio's
// cd-info, cd-read, iso-info and iso-read. The build finds them (tests/CMakeLists.txt); a test that
// needs a missing one skips with the package to install.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct DiscTool {
  const char* Program;  // its path, empty where the build found none
  const char* Package;  // the Debian package that holds it
};

inline const DiscTool kGenisoimage{GENISOIMAGE_PROGRAM, "genisoimage"};
inline const DiscTool kVcdxbuild{VCDXBUILD_PROGRAM, "vcdimager"};
inline const DiscTool kCdRead{CD_READ_PROGRAM, "libcdio-utils"};
inline const DiscTool kCdInfo{CD_INFO_PROGRAM, "libcdio-utils"};
inline const DiscTool kIsoInfo{ISO_INFO_PROGRAM, "libcdio-utils"};
inline const DiscTool kIsoRead{ISO_READ_PROGRAM, "libcdio-utils"};

// Why a test cannot run: the first of the tools that is missing, or empty.
inline std::string MissingTool(std::initializer_list<DiscTool> tools) {
  for (const DiscTool& tool : tools) {
    if (std::string(tool.Program).empty() || !std::filesystem::exists(tool.Program)) {
      return std::string("needs a tool that is not installed (Debian package ") + tool.Package +
             ")";
    }
  }
  return {};
}

inline std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Runs a command in `folder`, its output into `log`; whether it exited with 0.
inline bool RunTool(const std::filesystem::path& folder, const std::string& command,
                    const std::filesystem::path& log) {
  const std::string line = "cd " + Quoted(folder) + " && " + command + " >" + Quoted(log) + " 2>&1";
  return std::system(line.c_str()) == 0;
}

inline std::string TextOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A short MPEG-1 system stream: one video sequence header and a few packets, enough for
// vcdxbuild to lay out a video track, whose sectors are Form 2.
inline std::vector<unsigned char> TinyMpegStream() {
  std::vector<unsigned char> stream;
  const auto put = [&](std::initializer_list<int> bytes) {
    for (const int b : bytes) stream.push_back(static_cast<unsigned char>(b));
  };
  const std::vector<int> sequence = {0,    0,    1, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF,
                                     0xE0, 0x18, 0, 0,    1,    0xB8, 0x00, 0x08, 0x00, 0x00};
  const std::vector<int> picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0x01, 0x10};
  for (std::uint32_t packet = 0; packet < 40; ++packet) {
    const std::uint32_t clock = packet * 1200;
    put({0, 0, 1, 0xBA, static_cast<int>(0x21 | ((clock >> 29) & 0x0E)),
         static_cast<int>((clock >> 22) & 0xFF), static_cast<int>(0x01 | ((clock >> 14) & 0xFE)),
         static_cast<int>((clock >> 7) & 0xFF), static_cast<int>(0x01 | ((clock << 1) & 0xFE)),
         0x80, 0x0F, 0xA1});
    if (packet == 0) {
      put({0, 0, 1, 0xBB, 0, 12, 0x80, 0x0F, 0xA1, 0x05, 0xE1, 0xFF, 0xE0, 0xE0, 0x2E, 0xC0, 0xC0,
           0x20});
    }
    std::vector<int> body = {0x0F};
    if (packet == 0) body.insert(body.end(), sequence.begin(), sequence.end());
    body.insert(body.end(), picture.begin(), picture.end());
    body.insert(body.end(), 100, 0);
    put({0, 0, 1, 0xE0, static_cast<int>(body.size() >> 8), static_cast<int>(body.size() & 0xFF)});
    for (const int b : body) stream.push_back(static_cast<unsigned char>(b));
  }
  put({0, 0, 1, 0xB9});
  return stream;
}

// A Video CD image that vcdxbuild writes in `folder` (videocd.cue, videocd.bin) with the given
// files in its file system (paths "DIR/NAME.EXT", at most one folder deep), and a video track
// whose file MPEGAV/AVSEQ01.DAT is made of Form 2 sectors. Empty on success, else the tool's log.
inline std::string BuildVideoCd(const std::filesystem::path& folder,
                                const std::map<std::string, std::vector<unsigned char>>& files) {
  std::map<std::string, std::string> folders;  // folder name -> its <file> elements
  std::string rootFiles;
  int number = 0;
  for (const auto& [path, contents] : files) {
    const std::string source = "source" + std::to_string(number++);
    WriteBytes(folder / source, contents);
    const std::size_t slash = path.find('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string element = "<file src=\"" + source + "\"><name>" + name + "</name></file>";
    if (slash == std::string::npos) {
      rootFiles += element;
    } else {
      folders[path.substr(0, slash)] += element;
    }
  }
  std::string tree;
  for (const auto& [name, elements] : folders) {
    tree += "<folder><name>" + name + "</name>" + elements + "</folder>";
  }
  WriteBytes(folder / "video.mpg", TinyMpegStream());
  const std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE videocd PUBLIC \"-//GNU//DTD VideoCD//EN\" "
      "\"http://www.gnu.org/software/vcdimager/videocd.dtd\">\n"
      "<videocd xmlns=\"http://www.gnu.org/software/vcdimager/1.0/\" class=\"vcd\" "
      "version=\"2.0\">\n"
      "<info><album-id>TEST</album-id><volume-count>1</volume-count>"
      "<volume-number>1</volume-number></info>\n"
      "<pvd><volume-id>TEST</volume-id><system-id>CD-RTOS CD-BRIDGE</system-id></pvd>\n"
      "<filesystem>" +
      tree + rootFiles +
      "</filesystem>\n"
      "<sequence-items><sequence-item src=\"video.mpg\" id=\"sequence\"/></sequence-items>\n"
      "</videocd>\n";
  std::ofstream(folder / "videocd.xml") << xml;
  if (RunTool(folder, Quoted(kVcdxbuild.Program) + " -q videocd.xml", folder / "vcdxbuild.log")) {
    return {};
  }
  return TextOf(folder / "vcdxbuild.log");
}

// A file that cd-info lists: its first sector and its size as its directory record gives it.
struct ListedFile {
  std::uint64_t Lsn = 0;
  std::uint64_t Size = 0;
};

// The files of a disc's ISO 9660 file system as `cd-info -c CUE --iso9660` (a raw image) or
// `iso-info -l -i ISO` (an ISO image) lists them, by path in upper case ("DATA/TEXT.BIN");
// directories left out.
inline std::map<std::string, ListedFile> ListedFiles(const std::filesystem::path& folder,
                                                     const std::string& image) {
  std::map<std::string, ListedFile> files;
  const std::filesystem::path log = folder / "listing.log";
  const std::string command =
      image.ends_with(".cue")
          ? Quoted(kCdInfo.Program) + " --no-header -c " + Quoted(image) + " --iso9660"
          : Quoted(kIsoInfo.Program) + " --no-header -l -i " + Quoted(image);
  if (!RunTool(folder, command, log)) return files;
  std::istringstream lines(TextOf(log));
  std::string line;
  std::string directory;
  while (std::getline(lines, line)) {
    if (line.starts_with("/") && line.ends_with(":")) {
      directory = line.substr(1, line.size() - 2);  // "DATA/" or ""
      continue;
    }
    const std::size_t lsn = line.find("[LSN");
    if (lsn == std::string::npos || line.find_first_not_of(' ') == std::string::npos ||
        line[line.find_first_not_of(' ')] == 'd') {
      continue;
    }
    std::istringstream fields(line.substr(line.find(']', lsn) + 1));
    ListedFile file;
    std::istringstream(line.substr(lsn + 4)) >> file.Lsn;
    fields >> file.Size;
    std::string next;
    fields >> next;
    if (next == "(") {  // a Form 2 file: its size in 2324-byte sectors, then the record's
      fields >> file.Size;
    } else if (next.starts_with("(")) {
      std::istringstream(next.substr(1)) >> file.Size;
    }
    const std::string name = line.substr(line.rfind(' ') + 1);
    std::string path = directory + name;
    for (char& c : path) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    files[path] = file;
  }
  return files;
}

// A cue sheet for one raw image file with one data track.
inline std::string CueFor(const std::string& bin, const std::string& mode) {
  return "FILE \"" + bin + "\" BINARY\n  TRACK 01 " + mode + "\n    INDEX 01 00:00:00\n";
}

}  // namespace testing_support
