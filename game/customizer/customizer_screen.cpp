/*
 * Runs the weapon customizer screen. Awake registers the named actions, then Start builds the
 * weapon list and selects the weapon saved last. Selecting a weapon loads its saved choices into
 * selection_, stepping a row changes them, and both end in Refresh, which redraws the texts and
 * the displayed model. In selection_, rows 0 to 3 hold a position in the weapon's list, but row 4
 * holds a camo's ID. Changes stay in memory until Apply writes them to the preferences.
 */
#include "game/customizer/customizer_screen.hpp"

#include "game/customizer/weapon_customizer.hpp"
#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/ui/graphic.hpp"
#include "platform/ui/selectable.hpp"

namespace {

// Camos are of another type, so row 4 gives null here like any unknown row; callers handle it on
// their own.
const std::vector<AttachInfo>* AttachmentRow(const CustomizerInfo& info, int row) {
  switch (row) {
    case 0: return &info.Attachments.Suppressers;
    case 1: return &info.Attachments.Sights;
    case 2: return &info.Attachments.Foregrips;
    case 3: return &info.Attachments.Magazines;
    default: return nullptr;
  }
}

// A text the scene left unset, or one already destroyed, is skipped.
void Write(const engine::Weak<ui::Text>& target, const std::string& text) {
  if (ui::Text* t = target.Get()) t->text = text;
}

}  // namespace

// ---------------------------------------------------------------- list entry

void qv_CustomizerWeaponEntry::Awake() {
  // Selection can come by name or from a button on the same object; an entry without a button
  // still works by name.
  RegisterInvokable("Select", [this] { Select(); });
  if (ui::Button* button = GetComponent<ui::Button>()) {
    // The listener holds a weak reference, so a click that arrives after the entry is gone does
    // nothing.
    engine::Weak<qv_CustomizerWeaponEntry> self(this);
    button->onClick.AddListener([self] {
      if (qv_CustomizerWeaponEntry* entry = self.Get()) entry->Select();
    });
  }
}

// Reads the index at the time of the click, so BuildList can set it after the copy is made.
void qv_CustomizerWeaponEntry::Select() {
  if (qv_CustomizerScreen* screen = Screen.Get()) screen->SelectWeapon(WeaponIndex);
}

void qv_CustomizerWeaponEntry::OnCloned(const engine::CloneMap& map) {
  NameText = map.Remap(NameText.Get());
  Screen = map.Remap(Screen.Get());
}

// ---------------------------------------------------------------- screen

qv_CustomizerScreen::qv_CustomizerScreen(const qv_CustomizerScreen& other)
    : engine::Component(other),
      WeaponListPanel(other.WeaponListPanel),
      WeaponEntryTemplate(other.WeaponEntryTemplate),
      WeaponTitle(other.WeaponTitle),
      SuppresserText(other.SuppresserText),
      SightText(other.SightText),
      ForegripText(other.ForegripText),
      MagazineText(other.MagazineText),
      CamoText(other.CamoText),
      EmptyChoiceText(other.EmptyChoiceText),
      AppliedText(other.AppliedText),
      StatusText(other.StatusText),
      SceneToReturn(other.SceneToReturn),
      Displays(other.Displays),
      Positions(other.Positions) {}

// The list entries and current choices are not copied by the constructor; a cloned screen builds
// its own in Start.
void qv_CustomizerScreen::OnCloned(const engine::CloneMap& map) {
  WeaponListPanel = map.Remap(WeaponListPanel.Get());
  for (auto* text : {&WeaponTitle, &SuppresserText, &SightText, &ForegripText, &MagazineText, &CamoText, &StatusText})
    *text = map.Remap(text->Get());
  for (auto& display : Displays) display = map.Remap(display.Get());
  Positions.Remap(map);
}

void qv_CustomizerScreen::Awake() {
  Positions.Init();
  // Row 1, for example, gives "NextSight" and "PreviousSight". The order must match the row
  // numbers used throughout, with the camo last.
  static constexpr const char* kRowNames[kRows] = {"Suppresser", "Sight", "Foregrip", "Magazine", "Camo"};
  for (int row = 0; row < kRows; ++row) {
    RegisterInvokable(std::string("Next") + kRowNames[row], [this, row] { Step(row, 1); });
    RegisterInvokable(std::string("Previous") + kRowNames[row], [this, row] { Step(row, -1); });
  }
  RegisterInvokable("Apply", [this] { Apply(); });
  RegisterInvokable("Back", [this] { Back(); });
}

void qv_CustomizerScreen::Start() {
  BuildList();
  const CustomizerData& data = CustomizerData::Of(GetEngine());
  if (data.Weapons.empty()) return;
  // Back where the player last saved.
  const std::string last = GetEngine().Preferences().GetString(kCustomizedWeaponKey);
  // An empty or no longer known name falls back to the first weapon; of two with the same name the
  // first wins.
  int first = 0;
  for (std::size_t i = 0; i < data.Weapons.size(); ++i)
    if (data.Weapons[i].WeaponName == last) {
      first = static_cast<int>(i);
      break;
    }
  SelectWeapon(first);
}

void qv_CustomizerScreen::BuildList() {
  engine::Engine& e = GetEngine();
  const CustomizerData& data = CustomizerData::Of(e);
  engine::SceneObject* entryTemplate = e.Templates().Find(WeaponEntryTemplate);
  // Only worth an error when there are weapons to list.
  if (!entryTemplate) {
    if (!data.Weapons.empty())
      e.Log().Error(core::Format("Customizer screen: no weapon entry template '{0}'", WeaponEntryTemplate));
    return;
  }
  for (std::size_t i = 0; i < data.Weapons.size(); ++i) {
    engine::SceneObject& copy = e.Instantiate(*entryTemplate, WeaponListPanel.Get(), false);
    auto* entry = copy.GetComponent<qv_CustomizerWeaponEntry>();
    if (!entry) {
      e.Log().Error(core::Format("Customizer screen: template '{0}' has no qv_CustomizerWeaponEntry",
                                 WeaponEntryTemplate));
      e.Destroy(copy);
      // Every further copy would lack the component too, so the loop ends after one error and the
      // useless copy is removed.
      return;
    }
    entry->WeaponIndex = static_cast<int>(i);
    entry->Screen = this;
    Write(entry->NameText, data.Weapons[i].WeaponName);
    entries_.emplace_back(entry);
  }
}

// Null when no valid weapon is selected. The data is looked up afresh on each call, so the pointer
// is meant for immediate use.
const CustomizerInfo* qv_CustomizerScreen::Info() const {
  const CustomizerData& data = CustomizerData::Of(GetEngine());
  if (weapon_ < 0 || weapon_ >= static_cast<int>(data.Weapons.size())) return nullptr;
  return &data.Weapons[static_cast<std::size_t>(weapon_)];
}

// Gives 0 for no weapon, an unknown row or an empty list, which Step takes as nothing to step
// through.
std::size_t qv_CustomizerScreen::RowSize(int row) const {
  const CustomizerInfo* info = Info();
  if (!info) return 0;
  if (row == 4) return info->Camos.size();
  const std::vector<AttachInfo>* list = AttachmentRow(*info, row);
  return list ? list->size() : 0;
}

// Turns the stored camo ID into a list position. With IDs 3, 7, 9 and 7 selected it gives 1; an ID
// not in the list counts as position 0.
int qv_CustomizerScreen::CamoIndex() const {
  const CustomizerInfo* info = Info();
  if (!info) return 0;
  for (std::size_t i = 0; i < info->Camos.size(); ++i)
    if (info->Camos[i].ID == selection_[4]) return static_cast<int>(i);
  return 0;
}

void qv_CustomizerScreen::SelectWeapon(int index) {
  const CustomizerData& data = CustomizerData::Of(GetEngine());
  if (index < 0 || index >= static_cast<int>(data.Weapons.size())) return;
  // Must be set before the checks below, because RowSize measures the lists of the current weapon.
  weapon_ = index;
  const CustomizerInfo& info = data.Weapons[static_cast<std::size_t>(index)];
  const AttachmentRead read =
      ReadAttachmentText(GetEngine().Preferences().GetString(AttachmentKey(info.WeaponName)));
  // Replaces the choices in memory, so steps on the previous weapon that were not applied are
  // dropped.
  selection_ = read.selection;
  // What the data no longer offers starts from the first choice.
  for (int row = 0; row < 4; ++row)
    if (selection_[static_cast<std::size_t>(row)] < 0 ||
        static_cast<std::size_t>(selection_[static_cast<std::size_t>(row)]) >= RowSize(row))
      selection_[static_cast<std::size_t>(row)] = 0;
  // The camo is checked by ID, not against the list's size, and falls back to the first camo's ID,
  // or 0 when there are none.
  if (!info.FindCamo(selection_[4])) selection_[4] = info.Camos.empty() ? 0 : info.Camos.front().ID;
  Refresh();
}

void qv_CustomizerScreen::Step(int row, int step) {
  const CustomizerInfo* info = Info();
  const std::size_t size = RowSize(row);
  if (!info || size == 0 || row < 0 || row >= kRows) return;
  const int n = static_cast<int>(size);
  if (row == 4) {
    // Wraps both ways. The extra + n is needed because % keeps the sign in C++: with 3 camos,
    // stepping back from 0 gives -1, then 2; stepping on from 2 gives 0.
    const int next = ((CamoIndex() + step) % n + n) % n;
    selection_[4] = info->Camos[static_cast<std::size_t>(next)].ID;
  } else {
    int& position = selection_[static_cast<std::size_t>(row)];
    position = ((position + step) % n + n) % n;
  }
  Refresh();
}

// Saves the choices under the weapon's own key, and its name separately so that Start can return
// to it. The status message stays until the next selection or step, when Refresh clears it.
void qv_CustomizerScreen::Apply() {
  const CustomizerInfo* info = Info();
  if (!info) return;
  engine::Preferences& prefs = GetEngine().Preferences();
  prefs.SetString(AttachmentKey(info->WeaponName), AttachmentText(selection_));
  prefs.SetString(kCustomizedWeaponKey, info->WeaponName);
  prefs.Save();
  Write(StatusText, core::Format(AppliedText, info->WeaponName));
}

// Leaves without saving; choices not applied are lost.
void qv_CustomizerScreen::Back() { GetEngine().Scenes().LoadSceneAsync(SceneToReturn); }

// Relies on rows 0 to 3 being within their lists, which SelectWeapon and Step ensure; only an
// empty list is handled here.
void qv_CustomizerScreen::Refresh() {
  const CustomizerInfo* info = Info();
  if (!info) return;
  Write(WeaponTitle, info->WeaponName);
  const engine::Weak<ui::Text>* rows[kRows] = {&SuppresserText, &SightText, &ForegripText, &MagazineText, &CamoText};
  for (int row = 0; row < 4; ++row) {
    const std::vector<AttachInfo>& list = *AttachmentRow(*info, row);
    const int position = selection_[static_cast<std::size_t>(row)];
    Write(*rows[row], list.empty() ? EmptyChoiceText : list[static_cast<std::size_t>(position)].Name);
  }
  const CamoInfo* camo = info->FindCamo(selection_[4]);
  Write(CamoText, camo ? camo->Name : EmptyChoiceText);
  Write(StatusText, "");
  for (auto& entry : Displays) {
    qv_WeaponCustomizer* display = entry.Get();
    if (!display) continue;
    // Displays are matched by weapon name. The others are hidden, and only a matching one receives
    // the choices.
    const bool mine = display->Weapon() == info->WeaponName;
    display->GetObject().SetActive(mine);
    if (mine) display->ApplySelection(selection_);
  }
}
