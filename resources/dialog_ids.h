#ifndef QUORVAIN_RESOURCES_DIALOG_IDS_H
#define QUORVAIN_RESOURCES_DIALOG_IDS_H

/* The settings dialog's control ids. Plain macros, because the resource script reads this file too. */

#define QV_IDC_PRODUCT_PICTURE 1007  /* the product picture, bitmap 105 */
/* Its place in the template, in dialog units; the picture is drawn to fill it at whatever pixel size that gets. */
#define QV_PRODUCT_PICTURE_X 7
#define QV_PRODUCT_PICTURE_Y 7
#define QV_PRODUCT_PICTURE_CX 183
#define QV_PRODUCT_PICTURE_CY 187
#define QV_IDC_BACKGROUND_LIST 1016  /* drop-down list of the three background kinds */
#define QV_IDC_FOLDER_BUTTON 1017    /* shows BGPath; opens the folder browser */
#define QV_IDC_RABBITS_BAR 1005      /* NumRabbits */
#define QV_IDC_SIZE_BAR 1006         /* RabbitSize */
#define QV_IDC_FOOTPRINTS_BAR 1014   /* NumFootprints */
#define QV_IDC_HELP 1001             /* opens the read-me */
#define QV_IDC_OK 1
#define QV_IDC_CANCEL 2

#endif
