// Tests of the night's warnings of holders that the system cannot see.
#include "driver/holder_warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* const kOwned =
    "owned by another user, and the programs of other users cannot be "
    "looked at";
const char* const kNetwork =
    "on a network drive, where programs on other machines do not show";

// Takes the file names already joined, so each case spells out its own commas and "or" and the
// joining in UnseenHolderWarnings is really put to the test.
std::string Warning(const std::string& names, const std::string& why) {
  return "cannot look for a program holding " + names + " (" + why +
         "): a game played now would lose its writes; run VEXORED as the "
         "files' owner, while nobody plays";
}

// In the last case the reasons come as network, owned, network: the third file joins the first
// one's warning, so three files give two warnings, the network one first.
TEST(UnseenHolderWarnings, OneLinePerReasonNamingItsFiles) {
  const struct Case {
    const char* name;
    std::vector<UnseenHolders> unseen;
    std::vector<std::string> warnings;
  } kCases[] = {
      {"none", {}, {}},
      {"one file", {{"HVSTW.CFG", kOwned}}, {Warning("HVSTW.CFG", kOwned)}},
      {"files of one reason",
       {{"HVSTW.CFG", kOwned},
        {"HVSTWSEC.D8A", kOwned},
        {"LOGS/HVSTW.LOG", kOwned}},
       {Warning("HVSTW.CFG, HVSTWSEC.D8A or LOGS/HVSTW.LOG", kOwned)}},
      {"two reasons, in the order first met",
       {{"HVSTW.CFG", kNetwork},
        {"/srv/logs/HVSTW.LOG", kOwned},
        {"KELVEXOR.DAT", kNetwork}},
       {Warning("HVSTW.CFG or KELVEXOR.DAT", kNetwork),
        Warning("/srv/logs/HVSTW.LOG", kOwned)}},
  };
  for (const Case& c : kCases) {
    // Whole lists are compared, so a missing, extra or reordered warning fails too, and the case's
    // name tells which row it was.
    EXPECT_EQ(UnseenHolderWarnings(c.unseen), c.warnings) << c.name;
  }
}

}  // namespace
