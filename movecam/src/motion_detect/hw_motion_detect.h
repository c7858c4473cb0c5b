// Hardware functions of the motion chain. Each body streams its images once in raster
// order; the body is the definition of what the fabric computes.
#ifndef HW_MOTION_DETECT_H
#define HW_MOTION_DETECT_H

// `char` arguments are unsigned 8-bit, as on the board's processor.

// Compacts a frame store (NUMROWS x NUMPADCOLS) into a picture (NUMROWS x NUMCOLS).
void pad(unsigned short *yuv_data_in, unsigned short *yuv_data_out);

// Edge image (0/255) of the luma of a picture; 0 on the one-pixel frame.
void sobel_filter(unsigned short *inter_pix, unsigned char *output_edge);

// As sobel_filter, and passes the picture on unchanged, in step with its edges.
void sobel_filter_pass(unsigned short *inter_pix, unsigned char *output_edge, unsigned short *original_pix);

// Marks pixels that are edges now and were not before; passes the picture on.
void diff_image(unsigned char *current_pix, unsigned char *previous_pix, unsigned short *original,
                unsigned short *original_output, unsigned char *motion_image);

// 5x5 majority filter of the motion mask, thresholded, with the count of the
// surviving interior pixels; passes the picture on.
void median_char_filter_pass(unsigned char threshold, unsigned char *input_edge, unsigned short *input_pix,
                             unsigned char *median_pix, unsigned short *original_pix, unsigned int *mpixels);

// Paints marked pixels red on the picture unless pass_through_option is 1.
void combo_image(unsigned char pass_through_option, unsigned char *motion_image, unsigned short *original,
                 unsigned short *output_image);

// Widens a picture back to frame-store rows, zero in the rest of each row.
void ext(unsigned short *in, unsigned short *out);

// Host variants with the same bytes as the bodies above, run by the host stubs
// (diff_image is fast enough as it is).
void pad_fast(unsigned short *yuv_data_in, unsigned short *yuv_data_out);
void sobel_filter_fast(unsigned short *inter_pix, unsigned char *output_edge);
void sobel_filter_pass_fast(unsigned short *inter_pix, unsigned char *output_edge,
                            unsigned short *original_pix);
void median_char_filter_pass_fast(unsigned char threshold, unsigned char *input_edge,
                                  unsigned short *input_pix, unsigned char *median_pix,
                                  unsigned short *original_pix, unsigned int *mpixels);
void combo_image_fast(unsigned char pass_through_option, unsigned char *motion_image,
                      unsigned short *original, unsigned short *output_image);
void ext_fast(unsigned short *in, unsigned short *out);

#endif
