# Screens of the test report program (test module KSTS, program 01).
module KSTS
dictionary ../../../defs/test/KSTS.dict
