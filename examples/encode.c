/* Encodes three seconds of a generated stereo signal.
 * Usage: encode [WEIGHTS_PREFIX] */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <tavik_enc.h>

enum { RATE = 44100, CHUNK_SAMPLES = 4096, LATENT_CHANNELS = 256 };

int main(int argc, char** argv) {
  /* 0 and -1 leave the threads and the precision to OMP_NUM_THREADS and TAVIK_ENC_PREC. */
  if (tavik_enc_init(argc > 1 ? argv[1] : NULL, 0, -1) != 0) {
    return EXIT_FAILURE; /* the library has said why */
  }

  const int n = 3 * RATE;
  const int chunks = n / CHUNK_SAMPLES;
  float* audio = malloc(sizeof(float) * 2 * n);
  float* latents = malloc(sizeof(float) * LATENT_CHANNELS * chunks);
  if (!audio || !latents) abort();

  /* Planar: all of the left channel, then all of the right. */
  for (int i = 0; i < n; ++i) {
    const double phase = 6.283185307179586 * i / RATE;
    audio[i] = (float)(0.5 * sin(440 * phase));
    audio[n + i] = (float)(0.5 * sin(660 * phase));
  }

  tavik_enc_forward(audio, n, latents);

  printf("2 x %d samples -> %d x %d latents (channels x chunks)\n", n, LATENT_CHANNELS, chunks);
  for (int c = 0; c < 4; ++c) {
    printf("channel %d:", c);
    for (int t = 0; t < 6; ++t) printf(" %8.4f", latents[c * chunks + t]);
    printf(" ...\n");
  }

  free(latents);
  free(audio);
  return EXIT_SUCCESS;
}
