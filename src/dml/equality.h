// Structural equality of the DrawingML property models, as the editing and
// publishing code uses it to tell an edit that changes nothing. Every typed
// field, retained attribute (in order) and retained fragment (with its slot)
// takes part. The models hold no floating-point values, so equality is
// reflexive throughout.
#pragma once

#include "dml/color.h"
#include "dml/effect.h"
#include "dml/fill.h"
#include "dml/line.h"
#include "dml/shape_properties.h"
#include "dml/style_ref.h"
#include "dml/transform.h"

namespace kavlo::dml {

inline bool color_choices_equal(const ColorChoice& a, const ColorChoice& b) { return a == b; }
inline bool fill_choices_equal(const FillChoice& a, const FillChoice& b) { return a == b; }
inline bool transform_equals(const Transform2D& a, const Transform2D& b) { return a == b; }
inline bool effect_lists_equal(const EffectList& a, const EffectList& b) { return a == b; }
inline bool line_properties_equal(const LineProperties& a, const LineProperties& b) { return a == b; }
inline bool style_references_equal(const StyleReference& a, const StyleReference& b) { return a == b; }

}  // namespace kavlo::dml
