// The WGSL templates the engine renders, built into the program so that a shader never depends
// on files beside the binary. The texts live as files in image_recipe/src/source/templates/ and
// are embedded at build time by image_recipe/tools/embed_wgsl.py into a generated source.
//
// A template is named by its path in that folder ("blend.wgsl", "ui/freeform.wgsl"). Files in
// its include/ folder are pieces the templates include: a line `#include "include/NAME.wgsl"` is
// replaced by that file's lines when embedding, so a template that must parse without imports
// still shares one text with the others (the tile structs, for one).
#pragma once

#include <span>
#include <string_view>

#include "image_recipe/src/template/template_set.hpp"

namespace zanbrel::wgsl_templates {

// Every template, in name order, with its includes expanded.
std::span<const TemplateSource> templates();

// The embedded text of the template or include piece at `name` in the templates folder, with
// its includes expanded; empty when there is no such file.
std::string_view file_text(std::string_view name);

}  // namespace zanbrel::wgsl_templates
