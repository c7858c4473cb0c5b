// The host's schedule of blobcam's chain: the same bytes as the bodies run one by one,
// formed row by row so that no intermediate picture leaves the cache, and only the
// pixels a later function reads. The two halves are independent within a frame: the
// model of the new frame, and the cleaning of the previous frame's raw mask.
#ifndef BLOBCAM_CHAIN_SCHEDULE_H
#define BLOBCAM_CHAIN_SCHEDULE_H

// ycbcr_pad2rgb, subsample, gaussb and MogColor: the frame store to the raw mask and
// the updated model. The in and out sets of the model are the same buffers or apart.
void model_frame_fused(unsigned short *yc_in, unsigned char *output_FG, float *weights_in, float *means_in,
                       float *vars_in, float *weights_out, float *means_out, float *vars_out);

// The same for rows first .. last - 1 of the raw mask and of the model
// (0 <= first < last <= NUMROWS_SUB): parts of a frame that may run side by side.
void model_rows_fused(int first, int last, unsigned short *yc_in, unsigned char *output_FG, float *weights_in,
                      float *means_in, float *vars_in, float *weights_out, float *means_out, float *vars_out);

// erosion, dilation, fork_stream and y2y_ext: a raw mask to the cleaned mask `out2`
// and the video-memory rows `y_out`.
void clean_mask_fused(unsigned char *src, unsigned char *out2, unsigned char *y_out);

// The vector paths of the model's lanes; each row takes the widest the twins may use
// (accel/include/vector_units.h), which tests narrow to hold each path to the bodies.
enum class fused_path { plain, avx2, avx512, neon };
bool fused_path_available(fused_path path);

#endif
