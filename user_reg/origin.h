// Keys made from a loaded user.reg's sections, and what writing them back
// as they were needs to know of them.
#ifndef KORVANE_USER_REG_ORIGIN_H_
#define KORVANE_USER_REG_ORIGIN_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hive/tree.h"
#include "user_reg/key_values.h"
#include "user_reg/sections.h"

namespace user_reg {

// A key's sections are `file.sections` [first, own_end), byte for byte as
// read; those of its subtree follow up to `end`.
class SectionOrigin : public hive::Origin {
 public:
  // Makes `tree`'s root the root of `file`, whose sections are checked and
  // in the tree's order.
  static void MakeRoot(std::shared_ptr<const LoadedFile> file, hive::Hive& tree);

  SectionOrigin(std::shared_ptr<const LoadedFile> file, std::size_t depth, std::size_t first, std::size_t end);

  std::vector<hive::Value> MakeValues() const override;
  std::optional<hive::Value> FindValue(std::string_view name) const override;
  // Judged by the number of sections below the key, which bounds the
  // number of subkeys there are to make.
  bool FewSubkeys() const override;
  void MakeAllSubkeys(const hive::Key& parent) const override;
  const std::shared_ptr<hive::Key>* MakeSubkey(const hive::Key& parent, std::string_view name) const override;
  // Lists the subkeys as MakeAllSubkeys would name them, and refuses the
  // same names.
  bool NextSubkey(std::size_t& place, std::string& name) const override;
  // Leaves the subkey's sections out of every later lookup, listing and
  // write.
  bool Forget(const hive::Key& subkey) override;
  // A key written anew has its values read: a line Wine skips is refused
  // here, before anything is changed.
  void Changed() override;
  bool IsLink() const override;

  const LoadedFile& File() const { return *file_; }
  std::size_t FirstSection() const { return first_; }
  std::size_t OwnEnd() const { return own_end_; }
  std::size_t EndSection() const { return end_; }
  bool HadSection() const { return own_end_ > first_; }
  // Whether the section is one of a deleted subkey's.
  bool Forgotten(std::size_t section) const { return !forgotten_.empty() && forgotten_[section - own_end_]; }
  // Written back byte for byte: read from its own sections and unchanged.
  bool Kept() const { return HadSection() && !changed_; }
  // The option lines (#class=, #link, ...) other than #time=, kept for
  // when the section has to be written anew.
  std::vector<std::string>& Options() { return options_; }
  const std::vector<std::string>& Options() const { return options_; }
  user_reg::OwnSections OwnSections() const { return {*file_, first_, own_end_}; }
  // The lines of the value MakeValues numbered `number`.
  std::string_view RawValue(std::size_t number) const { return raw_values_[number]; }

  // The first of the subtree's sections from `from` on whose subkey sorts
  // after `name` (or at or after it, when `inclusive` is false). Its
  // subkey's name goes to `found_name`, if given, unless it is the end.
  std::size_t SectionAfter(std::size_t from, std::u16string_view name, bool inclusive,
                           std::u16string* found_name = nullptr) const;

 private:
  // One subkey's sections, [first, end), and its name as `first` spells it.
  struct Group {
    std::size_t first;
    std::size_t end;
    std::u16string first_name;
  };

  std::u16string SubkeyNameOf(std::size_t section) const;
  // The first section whose subkey sorts at or after `name`.
  std::size_t SectionOfSubkey(std::u16string_view name) const;
  // The first subkey from section `from` on that is not forgotten; false
  // at the end.
  bool NextGroup(std::size_t from, Group& group) const;
  // As Wine names the subkey, refused where the tree cannot hold it.
  std::string NameOf(const Group& group) const;
  std::shared_ptr<hive::Key> NewSubkey(const hive::Key& parent, const Group& group) const;
  // The key's time and option lines. A key only implied by its subkeys'
  // paths takes the time of the first of them in the file, as Wine dates it.
  void ReadHead(hive::Key& key);

  std::shared_ptr<const LoadedFile> file_;
  std::size_t depth_;  // key names from the root to here
  std::size_t first_;
  std::size_t own_end_;
  std::size_t end_;
  std::vector<std::string> options_;
  bool changed_ = false;
  mutable std::vector<std::string_view> raw_values_;
  // Where the last subkey made was found.
  mutable std::size_t near_ = 0;
  // By section from `own_end_` on, once a subkey is deleted.
  std::vector<bool> forgotten_;
  std::size_t forgotten_count_ = 0;
};

// The origin of a key made from a file; null for a key made here.
const SectionOrigin* SectionOriginOf(const hive::Key& key);
SectionOrigin* SectionOriginOf(hive::Key& key);

}  // namespace user_reg

#endif  // KORVANE_USER_REG_ORIGIN_H_
