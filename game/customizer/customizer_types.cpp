/*
 * Turns the customizer's JSON file into per-weapon lists, and turns one weapon's selection into
 * visible models, a material and a short comma-separated text. The data is parsed once per engine,
 * on the first call to Of, and later lookups return pointers into that shared set. A selection
 * holds four list positions followed by a camouflage ID, so the first four numbers are checked
 * against list sizes while the fifth is searched for. Parsing helpers report bad data by throwing
 * DataError, which does not leave Load.
 */
#include "game/customizer/customizer_types.hpp"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/format.hpp"
#include "platform/engine/engine.hpp"
#include "platform/framework/content/document.hpp"
#include "platform/render/content/render_types.hpp"
#include "platform/render/mesh_renderer.hpp"

// ---------------------------------------------------------------- choosable data

const CamoInfo* CustomizerInfo::FindCamo(int id) const {
  // A linear search, so with duplicate IDs the first entry wins. The pointer refers into Camos and
  // stops being valid when that vector is changed or destroyed.
  for (const CamoInfo& camo : Camos)
    if (camo.ID == id) return &camo;
  return nullptr;
}

namespace {

// loaded records that a load was tried, not that it succeeded.
struct CustomizerDataHolder {
  CustomizerData data;
  bool loaded = false;
};

using Json = nlohmann::json;

// Throws the problem text; caught in Load, which names the file.
struct DataError {
  std::string what;
};

// A missing field reads as empty text, but a field of another type, null included, throws. Callers
// that need a value must test for empty themselves, as Load does for WeaponName.
std::string Text(const Json& j, const char* field, const std::string& where) {
  auto it = j.find(field);
  if (it == j.end()) return {};
  if (!it->is_string()) throw DataError{where + ": field '" + field + "' expected a text"};
  return it->get<std::string>();
}

// A missing field reads as 0, so an entry without an ID gets ID 0. The range is tested on the
// 64-bit value before narrowing: 3000000000 is refused instead of wrapping to a negative int, and
// 2.5 is refused as not being an integer.
int Integer(const Json& j, const char* field, const std::string& where) {
  auto it = j.find(field);
  if (it == j.end()) return 0;
  if (!it->is_number_integer() || it->get<std::int64_t>() < std::numeric_limits<int>::min() ||
      it->get<std::int64_t>() > std::numeric_limits<int>::max())
    throw DataError{where + ": field '" + field + "' expected an integer"};
  return it->get<int>();
}

// Returns a reference into j, or to the shared empty array when the field is missing, so j must
// outlive the result.
const Json& List(const Json& j, const char* field, const std::string& where) {
  static const Json kEmpty = Json::array();  // immutable, shared safely
  auto it = j.find(field);
  if (it == j.end()) return kEmpty;
  if (!it->is_array()) throw DataError{where + ": field '" + field + "' expected a list"};
  return *it;
}

// One malformed item throws and so discards the whole file, not just that item. Item numbers in
// the messages count from 0.
std::vector<AttachInfo> Attachments(const Json& list, const std::string& where) {
  std::vector<AttachInfo> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string at = where + " item " + std::to_string(i);
    if (!list[i].is_object()) throw DataError{at + ": expected {\"Name\", \"ID\", \"Description\"}"};
    out.push_back({Text(list[i], "Name", at), Integer(list[i], "ID", at), Text(list[i], "Description", at)});
  }
  return out;
}

}  // namespace

bool CustomizerData::Load(engine::Engine& engine, const std::filesystem::path& file, CustomizerData& out) {
  const std::string name = file.filename().string();
  std::ifstream in(file);
  if (!in) {
    engine.Log().Error("Customizer data: cannot read " + file.string());
    return false;
  }
  // With exceptions turned off, a syntax error yields a discarded value, which the first check
  // below reports like any other wrong document shape.
  const Json doc = Json::parse(in, nullptr, false);
  try {
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("weapons") || !doc["weapons"].is_array())
      throw DataError{"expected {\"weapons\": [entries]}"};
    // Everything is built in this local set and moved to out only after the last entry has passed,
    // so a fault in weapon 7 does not leave weapons 0 to 6 behind in out.
    CustomizerData data;
    const Json& weapons = doc["weapons"];
    for (std::size_t w = 0; w < weapons.size(); ++w) {
      const Json& entry = weapons[w];
      const std::string at = "weapon " + std::to_string(w);
      if (!entry.is_object()) throw DataError{at + ": expected an object"};
      CustomizerInfo info;
      info.WeaponName = Text(entry, "WeaponName", at);
      if (info.WeaponName.empty()) throw DataError{at + ": field 'WeaponName' expected a weapon name"};
      const Json& camos = List(entry, "Camos", at);
      for (std::size_t c = 0; c < camos.size(); ++c) {
        const std::string camoAt = at + " Camos item " + std::to_string(c);
        if (!camos[c].is_object()) throw DataError{camoAt + ": expected an object"};
        CamoInfo camo;
        camo.Name = Text(camos[c], "Name", camoAt);
        camo.ID = Integer(camos[c], "ID", camoAt);
        const std::string material = Text(camos[c], "Camo", camoAt);
        // A camouflage without a material name is still listed; its Camo pointer stays null.
        if (!material.empty()) camo.Camo = render::MaterialLibrary::Of(engine).Find(engine, material);
        camo.Preview = Text(camos[c], "Preview", camoAt);
        camo.Description = Text(camos[c], "Description", camoAt);
        info.Camos.push_back(std::move(camo));
      }
      // Attachments may be left out, and so may each list inside it; the result is then an empty
      // list.
      auto attachments = entry.find("Attachments");
      if (attachments != entry.end()) {
        if (!attachments->is_object()) throw DataError{at + ": field 'Attachments' expected an object"};
        info.Attachments.Suppressers = ::Attachments(List(*attachments, "Suppressers", at), at + " Suppressers");
        info.Attachments.Sights = ::Attachments(List(*attachments, "Sights", at), at + " Sights");
        info.Attachments.Foregrips = ::Attachments(List(*attachments, "Foregrips", at), at + " Foregrips");
        info.Attachments.Magazines = ::Attachments(List(*attachments, "Magazines", at), at + " Magazines");
      }
      data.Weapons.push_back(std::move(info));
    }
    out = std::move(data);
    return true;
  } catch (const DataError& e) {
    engine.Log().Error("Customizer data " + name + ": " + e.what);
  } catch (const std::exception& e) {
    engine.Log().Error("Customizer data " + name + ": " + e.what());
  }
  return false;
}

CustomizerData& CustomizerData::Of(engine::Engine& engine) {
  CustomizerDataHolder& holder = engine.Context<CustomizerDataHolder>();
  if (!holder.loaded) {
    // Set before loading, so a missing or bad file is logged once and not read again on each call;
    // the data then stays empty.
    holder.loaded = true;
    Load(engine, content::ContentRoot() / (std::string(kAssetName) + ".json"), holder.data);
  }
  return holder.data;
}

const CustomizerInfo* CustomizerData::Find(std::string_view weaponName) const {
  for (const CustomizerInfo& info : Weapons)
    if (info.WeaponName == weaponName) return &info;
  return nullptr;
}

CustomizerInfo* CustomizerData::Find(std::string_view weaponName) {
  // Reuses the const search. Casting the const away is valid because this overload runs only on a
  // non-const object.
  return const_cast<CustomizerInfo*>(static_cast<const CustomizerData&>(*this).Find(weaponName));
}

// ---------------------------------------------------------------- weapon models

const std::vector<CustomizerModelInfo>* CustomizerAttachments::Category(int category) const {
  // These numbers are also the positions in a selection and must stay in step with it. Position 4,
  // the camouflage, has no model list and gives null.
  switch (category) {
    case 0: return &Suppressers;
    case 1: return &Sights;
    case 2: return &Foregrips;
    case 3: return &Magazines;
    default: return nullptr;
  }
}

std::vector<CustomizerModelInfo>* CustomizerAttachments::Category(int category) {
  return const_cast<std::vector<CustomizerModelInfo>*>(
      static_cast<const CustomizerAttachments&>(*this).Category(category));
}

void CustomizerAttachments::Apply(std::span<const int> selection) const {
  // Hiding is finished for all categories before anything is shown, so a model listed in two
  // categories stays visible if either one selects it. Models that no longer exist are skipped.
  for (int category = 0; category < 4; ++category)
    for (const CustomizerModelInfo& entry : *Category(category))
      if (engine::SceneObject* model = entry.Model.Get()) model->SetActive(false);
  for (int category = 0; category < 4 && category < static_cast<int>(selection.size()); ++category) {
    const std::vector<CustomizerModelInfo>& list = *Category(category);
    const int position = selection[static_cast<std::size_t>(category)];
    // With two foregrips, position 1 shows the second, while 2 or -1 leaves the category hidden.
    if (position < 0 || position >= static_cast<int>(list.size())) continue;
    if (engine::SceneObject* model = list[static_cast<std::size_t>(position)].Model.Get()) model->SetActive(true);
  }
}

void CustomizerAttachments::Remap(const engine::CloneMap& map) {
  // After copying, the entries still refer to the source's models; each reference is replaced by
  // what the map gives for it.
  for (int category = 0; category < 4; ++category)
    for (CustomizerModelInfo& entry : *Category(category)) entry.Model = map.Remap(entry.Model.Get());
}

std::shared_ptr<render::Material> CustomizerCamoRender::ApplyCamo(std::string_view weapon, int camoID) {
  render::MeshRenderer* renderer = Render.Get();
  if (!renderer) return nullptr;
  const CustomizerInfo* info = CustomizerData::Of(renderer->GetEngine()).Find(weapon);
  const CamoInfo* camo = info ? info->FindCamo(camoID) : nullptr;
  // MaterialID is checked against the renderer's current list, so with two materials only 0 and 1
  // pass.
  if (!camo || MaterialID < 0 || MaterialID >= static_cast<int>(renderer->materials.size())) return nullptr;
  std::vector<std::shared_ptr<render::Material>> materials = renderer->materials;
  materials[static_cast<std::size_t>(MaterialID)] = camo->Camo;
  renderer->materials = std::move(materials);
  // Keeps a copy of the entry, so Info does not depend on the data set's vectors.
  Info = *camo;
  return camo->Camo;
}

// ---------------------------------------------------------------- attachment text

std::string AttachmentText(const AttachmentSelection& selection) {
  // Writes the form ReadAttachmentText reads back: {0, 2, 1, 0, 3} becomes "0,2,1,0,3", with no
  // spaces, since the reader does not skip them.
  std::string out;
  for (int i = 0; i < kSelectionSize; ++i) {
    if (i) out += ',';
    out += std::to_string(selection[static_cast<std::size_t>(i)]);
  }
  return out;
}

std::string AttachmentKey(std::string_view weaponName) { return core::Format("cmz.att.{0}", weaponName); }

AttachmentRead ReadAttachmentText(std::string_view text) {
  AttachmentRead out;
  std::size_t start = 0;
  // "4,,7x,1" gives 4, unread, unread, 1, and a fifth field that is unread because the text ended.
  for (int field = 0; field < kSelectionSize; ++field) {
    if (start > text.size()) break;
    const std::size_t comma = text.find(',', start);
    // After a trailing comma start equals the text's size, where substr still gives an empty part;
    // that field then counts as unread.
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    int value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The number must fill the whole part, so "7x", " 7" and "+7" are unread, as is a value too
    // large for int. "-1" is read, which leaves range checks to the caller.
    if (!part.empty() && error == std::errc() && end == part.data() + part.size()) {
      out.selection[static_cast<std::size_t>(field)] = value;
      out.read[static_cast<std::size_t>(field)] = true;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}
