// Scene and template documents: JSON files of objects (name, tag, layer, active, position,
// rotation, scale, components, children) built through the engine's component registry.
// A document is checked whole (types, fields, values, references, includes) before anything is
// built, so a bad file gives one error line naming file, object and field, and builds nothing.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/framework/content/registry.hpp"

namespace engine {
class Engine;
}

namespace content {

// Where content files live: FIELDOPS_CONTENT when set, else the source tree's content/ folder.
std::filesystem::path ContentRoot();

// A checked document, ready to build any number of times.
class PreparedDocument;

// Reads and checks a document (and what it includes). On a fault logs one error and returns
// null; nothing is created.
std::shared_ptr<const PreparedDocument> PrepareDocument(engine::Engine& engine,
                                                        const std::filesystem::path& file);
// Registers the document's templates in the engine's library (replacing same-named ones) and
// creates its objects in the active scene; returns the number of root objects created.
int BuildDocument(engine::Engine& engine, const PreparedDocument& document);
// PrepareDocument, then BuildDocument; false (one error line, nothing built) on a fault.
bool LoadDocument(engine::Engine& engine, const std::filesystem::path& file);

// Registers an engine scene whose set-up builds the document. The file is checked now; on a
// fault the error is logged, no scene is registered and false returns.
bool RegisterSceneFile(engine::Engine& engine, std::string sceneName, int buildIndex,
                       const std::filesystem::path& file);

}  // namespace content
