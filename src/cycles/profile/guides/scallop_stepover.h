// The stepover that a tool leaves for a given scallop height.
#pragma once

#include "model/mesh/model_rec.h"

// Stepover when the scallop rule cannot answer: this many tool radii.
inline constexpr double kScallopFallbackRadii = 1.8;
// A torus section is bisected until its heights at both ends differ by no
// more than this (and at most kScallopMaxBisections times).
inline constexpr double kScallopBisectTol = 0.00001;
inline constexpr int kScallopMaxBisections = 200;

// Stepover of the tool for the scallop height h on a surface inclined by
// slope (radians), never more than 1.8 tool radii:
// - ball: 2 sqrt(2 r h - h^2) (1.8 r when h exceeds r);
// - torus: twice the half-width of the tool's section on the inclined plane
//   at the scallop height below its top (1.8 r when the section gives no
//   answer, always so on a flat surface);
// - any other type: 2 (r / d) sqrt(2 d h - h^2) with d = r sin(slope) (1.8 r
//   when h exceeds d or d is below 0.00001).
double stepoverFromScallop(const ToolShape& tool, double h, double slope);

// Height and half-width of the torus section at ellipse angle phi (a the
// distance of the corner centre from the axis, p = a sin(slope), rc the
// corner radius).  false when the section has no normal there.
bool torusSectionAt(double a, double p, double rc, double phi, double* z, double* x);
