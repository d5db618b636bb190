// Helpers for the archive tests only: small files, a
// reading of ZIP records straight from an archive's bytes, and the two outside
// readers (unzip and Python's zipfile) that every written archive must pass
// where they can be run.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/system.h"
#include "stages/archive/local_time.h"
#include "testing/child_process.h"
#include "testing/temporary_folder.h"

namespace pellmora::testing {

namespace fs = std::filesystem;

using pellmora::localTime;

// Writes `content` to `path`, creating the folders above it.
inline void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void setModificationTime(const fs::path& path, std::time_t time) {
  fs::last_write_time(path, std::chrono::file_clock::from_sys(
                                std::chrono::system_clock::from_time_t(time)));
}

// CRC-32 as ZIP uses it (reflected polynomial 0xEDB88320), bit by bit.
inline std::uint32_t crc32Of(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
  }
  return ~crc;
}

// ---- The archive's records, read from its bytes ----

struct LocalHeader {
  std::uint32_t signature = 0;
  std::uint16_t versionNeeded = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, compressedSize32 = 0, size32 = 0;
  std::string name, extra;
  std::uint64_t dataOffset = 0;
};

struct CentralEntry {
  std::uint16_t versionMadeBy = 0, versionNeeded = 0, flags = 0, method = 0,
                time = 0, date = 0;
  std::uint32_t crc = 0, compressedSize32 = 0, size32 = 0;
  std::string name, extra, comment;
  std::uint32_t localOffset32 = 0;
  // The classic fields, or their ZIP64 values where the classic ones are full.
  std::uint64_t size = 0, compressedSize = 0, localOffset = 0;
  LocalHeader local;
};

struct ZipLayout {
  std::uint64_t fileSize = 0;
  std::uint16_t classicEntryCount = 0;
  std::uint32_t classicCentralOffset = 0;
  std::uint16_t commentLength = 0;
  bool hasZip64End = false;
  std::uint64_t entryCount = 0, centralSize = 0, centralOffset = 0;
  std::vector<CentralEntry> entries;
};

// The value of ZIP64 extra field 0x0001 at `index` (0: size, 1: compressed
// size, 2: local header offset) among those present, or nothing.
inline bool zip64Value(const std::string& extra, int index,
                       std::uint64_t& value) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint64_t>(static_cast<unsigned char>(extra[i]));
    };
    const std::uint64_t id = byte(at) | byte(at + 1) << 8;
    const std::uint64_t length = byte(at + 2) | byte(at + 3) << 8;
    if (id == 1 && 8 * static_cast<std::uint64_t>(index + 1) <= length) {
      value = 0;
      for (int i = 7; i >= 0; --i)
        value = value << 8 | byte(at + 4 + 8 * index + i);
      return true;
    }
    at += 4 + length;
  }
  return false;
}

class ZipBytes {
 public:
  explicit ZipBytes(const fs::path& path)
      : in_(path, std::ios::binary), path_(path.string()) {
    if (!in_) throw std::runtime_error("cannot open " + path_);
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
  }
  std::uint64_t size() const { return size_; }
  std::string at(std::uint64_t offset, std::uint64_t length) {
    if (offset + length > size_) {
      throw std::runtime_error(path_ + ": record past the end");
    }
    std::string bytes(length, '\0');
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(bytes.data(), static_cast<std::streamsize>(length));
    return bytes;
  }

 private:
  std::ifstream in_;
  std::string path_;
  std::uint64_t size_ = 0;
};

// Little-endian reader over one record.
class Fields {
 public:
  explicit Fields(std::string bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t take(int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_.at(at_ + i));
    }
    at_ += width;
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

inline LocalHeader readLocalHeader(ZipBytes& bytes, std::uint64_t offset) {
  LocalHeader local;
  Fields fields(bytes.at(offset, 30));
  local.signature = fields.u32();
  local.versionNeeded = fields.u16();
  local.flags = fields.u16();
  local.method = fields.u16();
  local.time = fields.u16();
  local.date = fields.u16();
  local.crc = fields.u32();
  local.compressedSize32 = fields.u32();
  local.size32 = fields.u32();
  const std::uint16_t nameLength = fields.u16();
  const std::uint16_t extraLength = fields.u16();
  local.name = bytes.at(offset + 30, nameLength);
  local.extra = bytes.at(offset + 30 + nameLength, extraLength);
  local.dataOffset = offset + 30 + nameLength + extraLength;
  return local;
}

// Reads the end records, every central directory entry and the local header
// each points to. The archive must have no comment (which ours never have).
inline ZipLayout readZipLayout(const fs::path& path) {
  ZipBytes bytes(path);
  ZipLayout layout;
  layout.fileSize = bytes.size();
  if (bytes.size() < 22) throw std::runtime_error("too short for a ZIP");
  const std::uint64_t endOffset = bytes.size() - 22;
  Fields end(bytes.at(endOffset, 22));
  if (end.u32() != 0x06054b50) throw std::runtime_error("no end record");
  end.u16();  // this disk
  end.u16();  // disk of the central directory
  end.u16();  // entries on this disk
  layout.classicEntryCount = end.u16();
  const std::uint32_t centralSize32 = end.u32();
  layout.classicCentralOffset = end.u32();
  layout.commentLength = end.u16();
  layout.entryCount = layout.classicEntryCount;
  layout.centralSize = centralSize32;
  layout.centralOffset = layout.classicCentralOffset;
  if (endOffset >= 20) {
    Fields locator(bytes.at(endOffset - 20, 20));
    if (locator.u32() == 0x07064b50) {
      locator.u32();  // disk of the ZIP64 end record
      Fields end64(bytes.at(locator.take(8), 56));
      if (end64.u32() != 0x06064b50) {
        throw std::runtime_error("bad ZIP64 end record");
      }
      layout.hasZip64End = true;
      end64.take(8);  // size of the record
      end64.take(4);  // versions
      end64.take(8);  // disks
      end64.take(8);  // entries on this disk
      layout.entryCount = end64.take(8);
      layout.centralSize = end64.take(8);
      layout.centralOffset = end64.take(8);
    }
  }
  Fields central(bytes.at(layout.centralOffset, layout.centralSize));
  for (std::uint64_t i = 0; i < layout.entryCount; ++i) {
    CentralEntry entry;
    if (central.u32() != 0x02014b50) {
      throw std::runtime_error("bad central directory entry");
    }
    entry.versionMadeBy = central.u16();
    entry.versionNeeded = central.u16();
    entry.flags = central.u16();
    entry.method = central.u16();
    entry.time = central.u16();
    entry.date = central.u16();
    entry.crc = central.u32();
    entry.compressedSize32 = central.u32();
    entry.size32 = central.u32();
    const std::uint16_t nameLength = central.u16();
    const std::uint16_t extraLength = central.u16();
    const std::uint16_t commentLength = central.u16();
    central.u16();  // disk
    central.u16();  // internal attributes
    central.u32();  // external attributes
    entry.localOffset32 = central.u32();
    for (std::uint16_t k = 0; k < nameLength; ++k) {
      entry.name += static_cast<char>(central.take(1));
    }
    for (std::uint16_t k = 0; k < extraLength; ++k) {
      entry.extra += static_cast<char>(central.take(1));
    }
    for (std::uint16_t k = 0; k < commentLength; ++k) {
      entry.comment += static_cast<char>(central.take(1));
    }
    // ZIP64 values appear in this order, each only where its field is full.
    int next = 0;
    entry.size = entry.size32;
    entry.compressedSize = entry.compressedSize32;
    entry.localOffset = entry.localOffset32;
    if (entry.size32 == 0xFFFFFFFFu)
      zip64Value(entry.extra, next++, entry.size);
    if (entry.compressedSize32 == 0xFFFFFFFFu) {
      zip64Value(entry.extra, next++, entry.compressedSize);
    }
    if (entry.localOffset32 == 0xFFFFFFFFu) {
      zip64Value(entry.extra, next++, entry.localOffset);
    }
    entry.local = readLocalHeader(bytes, entry.localOffset);
    layout.entries.push_back(std::move(entry));
  }
  return layout;
}

// The MS-DOS time and date fields of a local time.
inline std::uint16_t dosTime(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}
inline std::uint16_t dosDate(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// ---- Outside readers ----

// Whether the outside readers run: they are the POSIX system's programs, and
// a Windows build has none to start (under Wine it can start the Unix
// host's, but neither waits for them nor gives them its files and streams).
inline constexpr bool kOutsideReaders = !platform::kWindows;

// `unzip -t` on the archive, or on the named entries only.
inline ProcessResult unzipTest(const fs::path& archive,
                               const std::vector<std::string>& entries = {}) {
  std::vector<std::string> command{"unzip", "-t", archive.string()};
  command.insert(command.end(), entries.begin(), entries.end());
  return runProcess(command);
}

struct PythonEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;  // of the bytes Python read back
  bool operator==(const PythonEntry&) const = default;
};

struct PythonReading {
  ProcessResult result;
  std::vector<PythonEntry> entries;
};

// Debian's Python opens the archive with zipfile and reads every entry whole,
// which checks each stored CRC; it reports each name, size and the CRC of the
// bytes it read.
inline PythonReading pythonRead(const fs::path& archive) {
  static const char* script = R"(
import sys, zipfile, zlib
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        crc = 0
        with z.open(info) as data:
            while chunk := data.read(1 << 20):
                crc = zlib.crc32(chunk, crc)
        sys.stdout.buffer.write(b'%s\t%d\t%08x\n' % (
            info.filename.encode('utf-8', 'surrogateescape'), info.file_size, crc))
)";
  PythonReading reading;
  reading.result =
      runProcess({"/usr/bin/python3", "-c", script, archive.string()});
  if (reading.result.status != 0) return reading;
  std::istringstream lines(reading.result.output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab1 = line.find('\t');
    const auto tab2 = line.find('\t', tab1 + 1);
    reading.entries.push_back(
        {line.substr(0, tab1),
         std::stoull(line.substr(tab1 + 1, tab2 - tab1 - 1)),
         static_cast<std::uint32_t>(
             std::stoul(line.substr(tab2 + 1), nullptr, 16))});
  }
  return reading;
}

}  // namespace pellmora::testing
