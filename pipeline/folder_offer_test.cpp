/*
 * Builds small folder trees on disk and checks the offer made for them: whether there is one, what
 * gets listed for either answer, the default and the question's text. Each case chooses the same
 * three folders, X, Y and one that does not exist, and varies only the files below them and the
 * stacking flag.
 */
#include "pipeline/folder_offer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

// The last two fields are compared only when an offer is expected.
struct OfferCase {
  const char* label;
  std::vector<std::string> files;  // under the folders "X" and "Y"
  bool stackImages;
  bool offered;
  std::vector<std::string> added;  // listed when the offer is taken
  bool addByDefault;
  friend void PrintTo(const OfferCase& c, std::ostream* os) { *os << c.label; }
};

class OfferForChosenFolders : public testing::TestWithParam<OfferCase> {};

TEST_P(OfferForChosenFolders, NamesTheCoreFoldersToAddInstead) {
  const TemporaryFolder temporary;
  const std::string root = temporary.path().string();
  fs::create_directories(temporary.path() / "X");
  fs::create_directories(temporary.path() / "Y");
  for (const std::string& file : GetParam().files) {
    // An ofstream does not create folders, so the parents must exist first. The content is no
    // image; the cases depend on the files' names and places alone.
    fs::create_directories((temporary.path() / file).parent_path());
    std::ofstream(temporary.path() / file) << "x";
  }
  // "gone" is never created, so it must pass through both answers unchanged.
  const std::vector<std::string> chosen{root + "/X", root + "/Y",
                                        root + "/gone"};
  const std::optional<FolderOffer> offer =
      folderOffer(chosen, GetParam().stackImages);
  ASSERT_EQ(offer.has_value(), GetParam().offered);
  // The expected absence was already checked above, and there is nothing more to compare.
  if (!offer) return;
  std::vector<std::string> added;
  for (const std::string& name : GetParam().added) {
    added.push_back(root + "/" + name);
  }
  EXPECT_EQ(offer->listed(true), added);
  EXPECT_EQ(offer->listed(false), chosen);
  EXPECT_EQ(offer->addByDefault, GetParam().addByDefault);
  // X is among the replaced folders in every case with an offer, so its line must appear in the
  // question.
  EXPECT_NE(offer->question.find(root + "/X: "), std::string::npos)
      << offer->question;
}

// In "FolderOfFlatCoresWhileStacking" Y holds an image itself and stays, while X gives way to A1
// and A2. "TwoFoldersOfStackCores" creates B2 before A1 yet expects A1 first, which pins the name
// order, and keeps adding as the default although stacking is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferForChosenFolders,
    testing::Values(OfferCase{"CoreAndEmptyFolders",
                              {"X/a.jpg", "X/b.jpg"},
                              true,
                              false,
                              {},
                              false},
                    OfferCase{"FolderOfFlatCoresWhileStacking",
                              {"X/A1/f1.jpg", "X/A2/f1.jpg", "Y/f1.jpg"},
                              true,
                              true,
                              {"X/A1", "X/A2", "Y", "gone"},
                              false},
                    OfferCase{"FolderOfFlatCoresNotStacking",
                              {"X/A1/f1.jpg", "X/A2/f1.jpg"},
                              false,
                              true,
                              {"X/A1", "X/A2", "Y", "gone"},
                              true},
                    OfferCase{
                        "TwoFoldersOfStackCores",
                        {"X/B2/S1/e1.jpg", "X/A1/S1/e1.jpg", "Y/C3/S1/e1.jpg"},
                        true,
                        true,
                        {"X/A1", "X/B2", "Y/C3", "gone"},
                        true}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
