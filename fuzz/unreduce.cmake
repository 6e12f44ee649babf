# Unreduce on arbitrary member data: the first input byte picks the factor and the recorded
# size, the rest is the member's compressed data.
vespunar_add_decoder_fuzz_target(unreduce)
