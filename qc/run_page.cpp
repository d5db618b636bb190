/*
 * Builds the HTML page of a run as one string and derives the links and the file name that go with
 * it. A heading with a tally of verdicts comes first, then a summary table whose rows jump to one
 * section per folder, holding that folder's files, pairs, decoder warnings and QC picture. The
 * choice between linked and inside pictures is passed down to the helpers: it decides whether
 * files become relative links or plain paths, and whether a picture is referenced or carried in
 * the page. Pictures are prepared in parallel before the sections are joined in folder order.
 * Nothing here writes to disk.
 */
#include "qc/run_page.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "common/markup_escape.h"
#include "common/path_text.h"
#include "qc/embedded_picture.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

constexpr const char* kStyle = R"(
body { font-family: sans-serif; margin: 1.5em; background: #fafafa; color: #222; }
h1 { font-size: 1.4em; }
h2 { font-size: 1.1em; margin-top: 2em; border-top: 1px solid #ccc; padding-top: 1em; }
table { border-collapse: collapse; font-size: 0.9em; margin: 0.5em 0; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; }
th { background: #eee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #f8d0d0; }
tr.suspect td { background: #fde3c0; }
.badge { display: inline-block; padding: 0.1em 0.6em; border-radius: 0.8em; color: #fff; font-size: 0.85em; }
.good { background: #3a9a3a; } .suspect { background: #e08000; }
.failed { background: #c83030; } .skipped { background: #888; }
tr.failed .badge, tr.suspect .badge { color: #fff; }
div.qc { overflow-x: auto; margin-top: 0.5em; }
img.qc { max-width: none; height: auto; border: 1px solid #999; }
p.run { color: #555; margin: 0.2em 0; }
ul.damaged { color: #a04000; }
.file { font-family: monospace; }
p.missing { color: #a04000; }
)";

std::string number(const std::optional<double>& value, const char* format) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, format, *value);
  return text;
}

// The verdict is both the text shown and the class that colours it.
std::string badge(const std::string& verdict) {
  return "<span class=\"badge " + escapeHtml(verdict) + "\">" +
         escapeHtml(verdict) + "</span>";
}

std::string fileName(const std::string& path) {
  return utf8Text(pathFromUtf8(path).filename());
}

// Makes 11 cells, or 12 with the method; their order and number must match the header row that
// folderSection writes. `withMethod` is therefore decided for the whole table, and a pair without
// a method still gets its empty cell.
std::string pairRow(const RunPagePair& pair, bool withMethod) {
  // A good pair gets no class: the .good rule would match the row as well and fill it with the
  // badge's solid green.
  const std::string cls = pair.verdict == "good" ? "" : pair.verdict;
  std::string row = "<tr" + (cls.empty() ? "" : " class=\"" + cls + "\"") + ">";
  const auto cell = [&row](const std::string& text, bool numeric = false) {
    row += numeric ? "<td class=\"n\">" : "<td>";
    row += text + "</td>";
  };
  cell(std::to_string(pair.number), true);
  cell(escapeHtml(fileName(pair.first)));
  cell(escapeHtml(fileName(pair.second)));
  cell(number(pair.xOffset, "%g"), true);
  cell(number(pair.yOffset, "%g"), true);
  cell(pair.goodMatches ? std::to_string(*pair.goodMatches) : "", true);
  cell(number(pair.spreadX, "%.2f"), true);
  cell(number(pair.spreadY, "%.2f"), true);
  cell(number(pair.overlap, "%.3f"), true);
  if (withMethod) cell(escapeHtml(pair.method));
  cell(badge(pair.verdict));
  // The note and each warning are escaped separately before joining, so that the <br> between them
  // stays markup.
  std::string note = escapeHtml(pair.note);
  for (const std::string& warning : pair.warnings) {
    note += (note.empty() ? "" : "<br>") + escapeHtml(warning);
  }
  cell(note);
  return row + "</tr>\n";
}

// A file of the run: linked from the page, or named on the copy to mail,
// which has no way to reach it.
std::string fileReference(const std::string& text, const std::string& path,
                          const std::string& pagePath, PagePictures pictures) {
  // Here `text` is not used: the path is shown in full, since the reader has no link to follow.
  if (pictures == PagePictures::Inside) {
    return "<span class=\"file\">" + escapeHtml(path) + "</span>";
  }
  return "<a href=\"" + escapeHtml(linkFromPage(path, pagePath)) + "\">" +
         escapeHtml(text) + "</a>";
}

// The folder's files and the report, each linked or named.
std::string folderLinks(const RunPageFolder& folder,
                        const RunPageHeading& heading,
                        const std::string& pagePath, PagePictures pictures) {
  std::vector<std::string> links;
  // A folder without an output or a log has an empty path there and simply gets one entry fewer.
  for (const std::string* path : {&folder.outputPath, &folder.logPath}) {
    if (!path->empty()) {
      links.push_back(
          fileReference(fileName(*path), *path, pagePath, pictures));
    }
  }
  if (!heading.reportPath.empty()) {
    links.push_back(
        fileReference("report", heading.reportPath, pagePath, pictures));
  }
  std::string html;
  for (const std::string& one : links) {
    html += (html.empty() ? "" : " &middot; ") + one;
  }
  return html.empty() ? "" : "<p>" + html + "</p>\n";
}

// The frames the decoder warned of, once each.
std::string damagedFrames(const RunPageFolder& folder) {
  std::vector<std::string> seen;
  for (const RunPagePair& pair : folder.pairs) {
    for (const std::string& warning : pair.warnings) {
      // Whole warning texts are compared, so a frame shared by two neighbouring pairs is listed
      // once if both carry the same text, while two different warnings about one frame both stay.
      // The linear search keeps them in order of first appearance.
      if (std::find(seen.begin(), seen.end(), warning) == seen.end()) {
        seen.push_back(warning);
      }
    }
  }
  if (seen.empty()) return "";
  std::string html = "<p>Damaged frames:</p>\n<ul class=\"damaged\">\n";
  for (const std::string& warning : seen) {
    html += "<li>" + escapeHtml(warning) + "</li>\n";
  }
  return html + "</ul>\n";
}

// The folder's QC picture where it lies, laid out at its size before it
// loads. It loads with the page: a lazy picture may still be blank when the
// reader jumps to its folder, in a browser that starts loading it only then.
std::string linkedPicture(const RunPageFolder& folder,
                          const std::string& pagePath) {
  const std::string link = linkFromPage(folder.qcPicturePath, pagePath);
  std::string size;
  // Both sizes must be known; otherwise the attributes are left out and the browser takes the size
  // from the loaded picture.
  if (folder.qcPictureWidth > 0 && folder.qcPictureHeight > 0) {
    size = " width=\"" + std::to_string(folder.qcPictureWidth) +
           "\" height=\"" + std::to_string(folder.qcPictureHeight) + "\"";
  }
  return "<div class=\"qc\"><a href=\"" + escapeHtml(link) +
         "\"><img class=\"qc\" src=\"" + escapeHtml(link) + "\"" + size +
         " alt=\"QC picture of " + escapeHtml(folder.folder) +
         "\"></a></div>\n";
}

// The folder's QC picture reduced inside the page, or why it is not.
std::string carriedPicture(const RunPageFolder& folder) {
  // A picture that fails becomes a line in its own section. Without the catch, the exception would
  // leave the parallel loop in runPageHtml and the whole page would be lost.
  try {
    const EmbeddedPicture picture = embeddedPicture(folder.qcPicturePath);
    return "<div class=\"qc\"><img class=\"qc\" src=\"" + picture.dataUri +
           "\" width=\"" + std::to_string(picture.width) + "\" height=\"" +
           std::to_string(picture.height) + "\" alt=\"QC picture of " +
           escapeHtml(folder.folder) + "\"></div>\n";
  } catch (const std::exception& error) {
    return "<p class=\"missing\">" + escapeHtml(error.what()) + "</p>\n";
  }
}

// `index` must be the folder's position in the summary table, whose rows link to "#f" plus that
// number. `picture` is finished HTML, or empty for a folder without one.
std::string folderSection(const RunPageFolder& folder, std::size_t index,
                          const RunPageHeading& heading,
                          const std::string& pagePath, PagePictures pictures,
                          const std::string& picture) {
  std::string html = "<h2 id=\"f" + std::to_string(index) + "\">" +
                     escapeHtml(folder.folder) + " " + badge(folder.verdict) +
                     "</h2>\n<p>" + escapeHtml(folder.summary) + "</p>\n" +
                     folderLinks(folder, heading, pagePath, pictures);
  if (!folder.pairs.empty()) {
    // One pair with a method is enough to give the table its method column.
    bool withMethod = false;
    for (const RunPagePair& pair : folder.pairs) {
      withMethod = withMethod || !pair.method.empty();
    }
    html +=
        "<table>\n<tr><th>#</th><th>first image</th><th>second image</th>"
        "<th>x</th><th>y</th><th>matches</th><th>spread x</th>"
        "<th>spread y</th><th>overlap</th>" +
        std::string(withMethod ? "<th>method</th>" : "") +
        "<th>verdict</th><th>why</th></tr>\n";
    for (const RunPagePair& pair : folder.pairs) {
      html += pairRow(pair, withMethod);
    }
    html += "</table>\n";
  }
  return html + damagedFrames(folder) + picture;
}

}  // namespace

// Works on the path texts alone, so neither file has to exist yet. Both are made absolute and
// normalised first, because a relative path and an absolute one cannot be compared. From
// /runs/a/page.html the file /runs/b/C1 x.tiff becomes "../b/C1%20x.tiff".
std::string linkFromPage(const std::string& path, const std::string& pagePath) {
  std::error_code error;
  const fs::path target =
      fs::absolute(pathFromUtf8(path), error).lexically_normal();
  const fs::path pageFolder = fs::absolute(pathFromUtf8(pagePath), error)
                                  .lexically_normal()
                                  .parent_path();
  fs::path link = target.lexically_relative(pageFolder);
  if (link.empty()) link = target;
  std::string encoded;
  // UTF-8 with "/" between the folders on every system.
  for (const char8_t c : link.generic_u8string()) {
    // Everything else is escaped byte by byte: a "#" or "?" in a file name would otherwise end the
    // path part of the link, and "é" becomes "%C3%A9". The slash stays, as it separates folders.
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                            c == '.' || c == '~' || c == '/';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the terminator. char8_t is unsigned, so a byte above 7F
      // still prints as two digits.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

std::string mailablePagePath(const std::string& pagePath) {
  // The page's folder as it was written, its separators kept.
  const fs::path page = pathFromUtf8(pagePath);
  const std::string name = utf8Text(page.filename());
  const std::string extension =
      page.has_extension() ? utf8Text(page.extension()) : ".html";
  // Cuts the file name off by its length in bytes: "out/run.html" has 12, "run.html" 8, which
  // leaves "out/" and gives "out/run_with_pictures.html".
  return pagePath.substr(0, pagePath.size() - name.size()) +
         utf8Text(page.stem()) + "_with_pictures" + extension;
}

std::string runPageHtml(const RunPageHeading& heading,
                        const std::vector<RunPageFolder>& folders,
                        const std::string& pagePath, PagePictures pictures) {
  std::map<std::string, int> counts;
  for (const RunPageFolder& folder : folders) ++counts[folder.verdict];
  std::string tally;
  // The fixed list sets the order, and verdicts that did not occur are left out: three good
  // folders and one failed give "3 good, 1 failed".
  for (const char* verdict : {"good", "suspect", "failed", "skipped"}) {
    if (!counts.count(verdict)) continue;
    tally += (tally.empty() ? "" : ", ") + std::to_string(counts[verdict]) +
             " " + verdict;
  }
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Pellmora run</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n<h1>Pellmora run: " +
      std::to_string(folders.size()) + " folders" +
      (tally.empty() ? "" : " (" + tally + ")") + "</h1>\n";
  html += "<p class=\"run\">Started " + escapeHtml(heading.started) +
          " &middot; Pellmora " + escapeHtml(heading.version) + " &middot; " +
          escapeHtml(heading.mode) + "</p>\n<p class=\"run\">Options: " +
          escapeHtml(heading.options.empty() ? "none" : heading.options) +
          (heading.reportPath.empty()
               ? std::string()
               : " &middot; " + fileReference("report", heading.reportPath,
                                              pagePath, pictures)) +
          "</p>\n";
  // Only the linked page points to the copy. The link works once the caller has written the copy
  // to the path mailablePagePath gives.
  if (pictures == PagePictures::Linked) {
    const std::string copy = mailablePagePath(pagePath);
    html += "<p class=\"run\">To mail: " +
            fileReference(fileName(copy), copy, pagePath, pictures) +
            " carries the QC pictures inside</p>\n";
  } else {
    html += "<p class=\"run\">The QC pictures are reduced to at most " +
            std::to_string(kEmbeddedPictureWidth) +
            " pixels wide; the run's files are named where they lie</p>\n";
  }
  html += "<table>\n<tr><th>folder</th><th>verdict</th><th>summary</th></tr>\n";
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const RunPageFolder& folder = folders[i];
    // Only these two verdicts tint the row; the class of any other would fill it with its badge
    // colour.
    const std::string cls =
        folder.verdict == "failed" || folder.verdict == "suspect"
            ? " class=\"" + folder.verdict + "\""
            : "";
    html += "<tr" + cls + "><td><a href=\"#f" + std::to_string(i) + "\">" +
            escapeHtml(folder.folder) + "</a></td><td>" +
            badge(folder.verdict) + "</td><td>" + escapeHtml(folder.summary) +
            "</td></tr>\n";
  }
  html += "</table>\n";
  // One slot per folder, sized before the loop, lets each task write its own element without a
  // lock. A folder without a QC picture leaves its slot empty.
  std::vector<std::string> qcPictures(folders.size());
  tbb::parallel_for(std::size_t(0), folders.size(), [&](std::size_t i) {
    if (folders[i].qcPicturePath.empty()) return;
    qcPictures[i] = pictures == PagePictures::Inside
                        ? carriedPicture(folders[i])
                        : linkedPicture(folders[i], pagePath);
  });
  // Joined serially, so the sections follow the order of the summary table whichever picture was
  // ready first.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    html += folderSection(folders[i], i, heading, pagePath, pictures,
                          qcPictures[i]);
  }
  return html + "</body>\n</html>\n";
}

}  // namespace pellmora
