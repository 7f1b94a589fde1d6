// The night's warnings of holders that the system cannot see.
#include "driver/holder_warnings.h"

#include <utility>

std::vector<std::string> UnseenHolderWarnings(
    const std::vector<UnseenHolders>& unseen) {
  // The files of each reason, the reasons in the order first met.
  std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
  for (const UnseenHolders& file : unseen) {
    auto it = reasons.begin();
    while (it != reasons.end() && it->first != file.why) ++it;
    if (it == reasons.end()) it = reasons.insert(it, {file.why, {}});
    it->second.push_back(file.file);
  }
  std::vector<std::string> warnings;
  for (const auto& [why, files] : reasons) {
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (i > 0) names += i + 1 == files.size() ? " or " : ", ";
      names += files[i];
    }
    warnings.push_back("cannot look for a program holding " + names + " (" +
                       why +
                       "): a game played now would lose its writes; run "
                       "VEXORED as the files' owner, while nobody plays");
  }
  return warnings;
}
