# Screens of the test module: the samples the screen tests load.
module KSTS
dictionary ../../test/KSTS.dict
