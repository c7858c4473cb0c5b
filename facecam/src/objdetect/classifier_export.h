// Export of a hidden cascade as the classifier tables of the candidate finder: the
// parameter record, and the header file "stage_classifier_rom.h" written from it.
#ifndef FACECAM_CLASSIFIER_EXPORT_H
#define FACECAM_CLASSIFIER_EXPORT_H

#include <stdio.h>

#include <string>

#include "face_kernels.h"
#include "haar.h"

#define STAGE_CLASSIFIER_MAXNODES 215
#define STAGE_CLASSIFIER_MAXSTAGES 50

typedef struct {
  int nodcnt;
  float treshold;
  float node_treshold[STAGE_CLASSIFIER_MAXNODES];
  win_rect_t rect[STAGE_CLASSIFIER_MAXNODES][3];
  float weight[STAGE_CLASSIFIER_MAXNODES][3];
  float alpha[STAGE_CLASSIFIER_MAXNODES][2];
} stage_t;

typedef struct {
  cv::Rect equRect;
  float inv_window_area;
  unsigned int stagenum;
  stage_t stages[STAGE_CLASSIFIER_MAXSTAGES];
} find_candidates_params_t;

static_assert(sizeof(stage_t) == 7748, "one stage of the record");
static_assert(sizeof(find_candidates_params_t) == 387424, "the whole record");

// The record the export fills; the software model of the candidate finder reads it.
extern find_candidates_params_t pmem;

namespace haar {

// Fills `params` with the export values of a hidden cascade at scale 1. Throws
// CascadeError for what the tables cannot hold: more than 50 stages or 215 nodes in a
// stage, trees deeper than a stump, tilted features, features of other than two or three
// rectangles, a tree cascade, coordinates that do not fit a table byte, or a value (a
// threshold, weight or leaf value as stored) that is not finite in single precision.
void fill_classifier_params(const HidHaarClassifierCascade &hid, find_candidates_params_t *params);

// What fill_classifier_params throws for a value that is not finite in single precision:
// no scale of the cascade can be exported.
class NonFiniteValue : public CascadeError {
 public:
  using CascadeError::CascadeError;
};

// Writes the header text; false when the stream reports an error.
bool write_classifier_header(const find_candidates_params_t &params, FILE *out);

// Writes the header file at `path`, replacing an older one whole; false (with errno)
// when it cannot, leaving whatever was there.
bool write_classifier_header(const find_candidates_params_t &params, const char *path);

// Whether two paths name one file: the same device and inode once both exist (through
// any link), otherwise the same resolved directory and name. A tool refuses to write its
// output over its own input.
bool same_file(const std::string &a, const std::string &b);

}  // namespace haar

#endif
