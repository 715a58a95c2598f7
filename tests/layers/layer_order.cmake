# The order inside the layers of src/, read by check_layers.cmake.  Each list
# names the sub-folders of one folder, lowest first: a file may include from
# its own entry and the entries before it, never from one after it.  "."
# stands for the files directly in the folder.  A folder that has
# sub-folders needs a list here, and a new, renamed or removed folder needs
# its entry: the check fails until the list matches the tree.
#
# The layers themselves are ordered by TESSARO_LAYERS (src/CMakeLists.txt);
# cycle_kernel and capi have no sub-folders.

# base: the numbered messages first, then the files and texts that send
# them, then the helpers and records of the folder itself.
set(ORDER_base messages files .)

# formats: the settings files use the kFY exchange format's reader.
set(ORDER_formats kfy settings)

# geometry: primitives and the error state first, then the containers built
# on them, the contour tree, offsets, the working frame, curves, polylines.
set(ORDER_geometry errors primitives lists contour2d offset2d frame curves pline)

# boundaries: the boundary records with their files and offsets, the
# boundaries generated from contours, curves and the outside library, then
# the active boundary of a path, its intervals and the segment-order
# optimizer.
set(ORDER_boundaries records generated .)

# geometry/pline: the polyline with its copies, stacks, layers and path
# points, then the filters that reduce, thin and fit arcs to it.
set(ORDER_geometry/pline . filters)

# model: the mesh with its grids, model files, tool contact, drops, the
# collision checks that drop and read models, and the boundaries made or
# applied by dropping the tool (outline walls, optimisation and slope
# boundaries).
set(ORDER_model mesh io contact drop collision bounds)

# model/drop: the queries of the model outside the drop, the drop of the tool
# at a point with its walks through a cell's surfaces, then the drop along a
# curve with its samples, its teams and gaps, built on the drop at a point.
set(ORDER_model/drop . point curve)

# model/drop/curve: the per-thread lists and Plines of a pass and the ranges
# a pass goes out in, then the drop along a curve with its samples, chord
# ends, budgets and gaps that share them out.
set(ORDER_model/drop/curve team .)

# output: records, channels and emitters first, then the writers and the
# adapter that send through them.
set(ORDER_output . kfy pof readback adapter tool_data)

# links: the parameter block, the macros built from it, the holder check of a
# path, the macros and short links fitted to the model, the link output
# that joins paths with macros and links, and the trim layer in front of it.
set(ORDER_links params macros checks fitted output trim)

# cycles: the 3D Common Cycle is the base of the others.
set(ORDER_cycles common3d pocket profile)

# cycles/profile: the filters of a finished path line, the path stores and
# line sets, the guide curves stepped through them, the level output that
# orders and emits their paths, the job, the cross profiles of flow paths
# along the guide curves, the infeeds that make a level's paths (scallop
# height, 3D guide curve, tool life, the path before them, flow paths along
# the guide curves), the pocket strategy that runs the pocket cycle for its
# guide curves, the level drivers, then the cycle's descriptor and run.
set(ORDER_cycles/profile filters paths guides output job sync_profiles infeeds pocket_strategy driver .)

# cycles/pocket: the contour records and store, the state of a run (kernel
# settings, tolerances, switches, messages), the element geometry and crossings, the contour offset
# built on them, the depth levels, the nesting of contours, the rest
# regions and rest-information file of rest machining, the ring pool with
# the rings of a level, the leftovers between rings that are cut as further
# rings, the rings of a level cut from stock, the tangent and trochoidal
# links between two cuts, the sequencing that cuts and links the rings, the
# job's parameters and keywords with the geometry they read, the move output, the strategies
# that drive the rings, then the cycle's own files.
set(ORDER_cycles/pocket contours run elements offset levels nesting rest rings leftovers stock links sequencing job output strategies .)
