# Screens of the payables module, one source per program (NN.scr).
module KSAP
