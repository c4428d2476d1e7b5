REQ ID =0123456789012345678  LOC =014/032           ACQUISITION DATE =20010623 
SATELLITE =LANDSAT7   SENSOR =ETM+       SENSOR MODE =NORMAL LOOK ANGLE =  1.25
                        LOCATION =014/033                                      
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
PRODUCT TYPE =MAP ORIENTED       PRODUCT SIZE =FULL SCENE                      
TYPE OF PROCESSING =SYSTEMATIC  RESAMPLING =CC                                 
                         PIXELS PER LINE =   37 LINES PER BAND =   23/   23    
                                        REC SIZE  =      851 PIXEL SIZE = 30.00
OUTPUT BITS PER PIXEL = 8 ACQUIRED BITS PER PIXEL = 8                          
BANDS PRESENT =123                                                             
FILENAME =L71abc_B10.FST               FILENAME =L71abc_B20.FST                
FILENAME =L71abc_B30.FST                                                       
                                                                               
                                                                               
                                                                               
REV         L7A BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER                                
      -6.200000000000000        0.775000000000000                              
      -5.700000000000000        0.900000000000000                              
      -5.200000000000000        1.025000000000000                              
      -4.700000000000000        1.150000000000000                              
      -4.200000000000000        1.275000000000000                              
      -3.700000000000000        1.400000000000000                              
      -3.200000000000000        1.525000000000000                              
      -2.700000000000000        1.650000000000000                              
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                GEOMETRIC DATA MAP PROJECTION =UTM  ELLIPSOID =WGS84              DATUM =WGS84 
USGS PROJECTION PARAMETERS =    1.500000000000000E+00    3.000000000000000E+00 
   4.500000000000000E+00    6.000000000000000E+00    7.500000000000000E+00     
   9.000000000000000E+00    1.050000000000000E+01    1.200000000000000E+01     
   1.350000000000000E+01    1.500000000000000E+01    1.650000000000000E+01     
   1.800000000000000E+01    1.950000000000000E+01    2.100000000000000E+01     
   2.250000000000000E+01 USGS MAP ZONE =    33                                 
UL = 0743012.3456W 413000.0000N    500000.000   4600000.000                    
UR = 0741212.3456W 413000.0000N    501080.000   4600000.000                    
LR = 0741212.3456W 411760.0000N    501080.000   4599340.000                    
LL = 0743012.3456W 411760.0000N    500000.000   4599340.000                    
CENTER = 0742112.3456W 412360.0000N    500540.000   4599670.000    18    11    
OFFSET =   -12 ORIENTATION ANGLE =  8.25                                       
SUN ELEVATION ANGLE =61.5 SUN AZIMUTH ANGLE =122.7                             
                                                                               
                                                                               
                                                                               
                                                                               
                                                                               
                