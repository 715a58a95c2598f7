// The pocket cycle's settings: the values its read-parameters slot takes
// from the run's parameter list, and the process-wide switches those
// parameters set.  Every run starts both from their values at load, so
// that a key an earlier run named never reaches a later one: the same job
// gives the same path in a fresh process and after any other job.  Cycle
// thread only.
#pragma once

#include <string>

// Stock modes of "stock".
enum PktStockMode : int {
  kPktStockNone = 0,
  kPktStockOn = 1,
  kPktStockForce = 2,
  kPktStockOnly = 3,
  kPktStockMulti = 4
};
// Orientation modes of "oriAutomatic".
enum PktOriMode : int { kPktOriNone = 0, kPktOriSingle = 1, kPktOriFull = 2 };
// Strategies of "strategy".
enum PktStrategy : int {
  kPktContourParallel = 0,
  kPktOutsideIn = 1,
  kPktOutsideInDirect = 2,
  kPktAxisParallel = 3,
  kPktStockOutin = 4,
  kPktOpenPocket = 5
};
// Plunge types of "plungeType".
enum PktPlungeType : int { kPktPlungeHelical = 1, kPktPlungeStraight = 2, kPktPlungeRamp = 3 };
// Tool types of "toolType".
enum PktToolType : int { kPktBallMill = 1, kPktEndMill = 2, kPktRadiusMill = 3 };

// The infeed depth that stands for one level over the whole depth range
// (prepare sets it when the tolerance is above the infeed depth).
inline constexpr double kPktWholeRangeInfeed = 10000.0;

struct PktSettings {
  std::string geometryFile;  // "geoSource"
  std::string clampFile;     // "clamps"; empty: no clamps
  double clearancePlane = 0.0;
  double clearanceDistance = 0.0;
  double toolDiameter = 0.0;
  double planeFeedrate = 0.0;
  double zFeedrate = 0.0;
  double planeAllowance = 0.0;
  double stepover = 0.0;  // "infeedLength", or "infeedFactor" x diameter
  int stock = kPktStockNone;
  double tolerance = 0.0001;  // "epsilon"
  int startGiven = 0;         // "startExplicit"
  double startX = 0.0;
  double startY = 0.0;
  double infeedDepth = 0.0;
  double surface = 0.0;
  double depth = 1.0;
  int generateRest = 0;  // "generateRif"
  int evaluateRest = 0;  // "evaluateRif"
  double restMinLength = 0.0;
  int oriMode = kPktOriFull;  // "oriAutomatic"
  int orientation = 1;        // -1 clockwise, +1 otherwise
  int edgeMovement = 0;       // 0, 1 true, 2 force
  int useReference = 0;       // "useReferenceDiameter"
  double referenceRadius = 10.0;
  std::string frame;  // "frame" with its commas turned into "/"; empty: none
  int frameOn = 0;
  int frameOff = 0;
  int inch = 0;  // named: "lengthOfUnit" "inch"; the run's: also a thin tool
  int strategy = kPktContourParallel;
  int plungeType = kPktPlungeStraight;
  double helixRadius = 5.0;
  double plungeAngle = 20.0;      // degrees in the keys, radians after the read
  double angleResolution = 10.0;  // degrees in the keys, radians after the read
  double leavingLength = 0.0;
  int retractEachPlane = 1;
  int leavingType = 0;    // 0 none, 1 perpendicular, 2 contourParallel, 3 quarterCircle
  int stockMovement = 0;  // 1 rapid, 0 contour
  int approachType = 0;   // 0 none, 1 perpendicular, 2 contourParallel, 3/4 circles
  double approachLength = 0.0;
  double wallAngle = 0.0;  // degrees
  double cornerRadius = 0.0;
  int toolType = kPktEndMill;
  double depthOffset = 0.0;
  double infeedRadius = 0.0;
  double filletRadius = 0.0;
  int completePocket = 1;
  double stockTolerance = 0.5;
  double retractPlane = 0.0;
  int filletCorners = 0;
  int considerToolType = 0;
  std::string messageFile = "qzpockhc.loc";
  int cutterCompensation = 0;
  int splitPath = 0;
  double reducedFeedrate = 0.0;
  int plungeAtLastPosition = 1;
  int allowSingleCut = 0;
  double singleCutOverlapFactor = 0.9;
  double surfaceOffset = 0.0;
};

// The switches that the parameters set beside the settings.
struct PktParamSwitches {
  int retractEachPlane = 1;
  int invertSequence = 0;
  int reduceContours = 1;
  int stepStrategyPocket = 0;  // "stepStrategy" "pocket"
  double overlap = 0.0;
  int openInsideOut = 0;
  int noPlunge = 0;
  double rampAddClearance = 0.0;
  int spiral = 0;
  double spiralTolerance = 0.01;
  int stockOffset = 0;
  int optimizeSingleCut = 1;
  int suppressReduction = 0;
  int triggerInfeed = 0;
  double reduceFactor = 0.01;
  int trochoidSteps = 0;
  int arcCorrection = 0;
  double stockTolerance = 0.5;
  double tolerance = 0.0001;
  double tolerance2 = 0.0001;
  double angleTolerance = 0.0;  // tolerance x 1e-8
  double infeedRadius = 0.0;
  double filletRadius = 0.0;
  int stockMovement = 0;
  int stockPocket = 0;  // set when a job file's stock clears completePocket
};

// The settings as the run's parameters name them, apart from what the run
// changes for itself (prepare turns the orientation of an outside-in
// strategy, a stock-only job cuts with one orientation, a level forgets its
// approach).
extern PktSettings pktNamedSettings;
// The settings of the running job: the named ones with what the read and
// the run derive from them.
extern PktSettings pktSettings;
extern PktParamSwitches pktParamSwitches;
// The kernel settings text the last read built.
extern std::string pktKernelText;

// Every setting and switch that the parameters or the job lines set, as at
// load: both settings records, the parameter switches and those the offset
// and strategy code reads, the kernel settings block and its text and the
// job record.  The cycle calls it, with pktResetToolReference, at the start
// of every run.
void pktResetSettings();
